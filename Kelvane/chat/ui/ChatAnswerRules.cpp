#include "Kelvane/chat/ui/ChatAnswerRules.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <charconv>

namespace kelvane {

namespace {

constexpr int maxNesting = 32;

bool isBlank(QChar c) {
    return c.isSpace();
}

bool isAsciiPunctuation(QChar c) {
    return c.unicode() < 128 && (c.isPunct() || c.isSymbol());
}

QString escaped(const QString& text) {
    return text.toHtmlEscaped();
}

// One pass over inline Markdown; `depth` bounds nested emphasis and link texts.
class InlineReader {
public:
    explicit InlineReader(const QString& text) : s_(text) {}
    //! Nesting beyond the bound was met somewhere: the whole text counts as unreadable.
    bool tooDeep() const { return tooDeep_; }

    std::optional<QString> read(qsizetype from, qsizetype to, int depth) {
        if (depth > maxNesting) {
            tooDeep_ = true;
            return std::nullopt;
        }
        QString out;
        qsizetype i = from;
        while (i < to) {
            const QChar c = s_[i];
            if (c == '\\' && i + 1 < to && isAsciiPunctuation(s_[i + 1])) {
                out += escaped(QString(s_[i + 1]));
                i += 2;
                continue;
            }
            if (c == '`') {
                const qsizetype run = runLength(i, to, '`');
                const qsizetype close = findRun(i + run, to, '`', run);
                if (close >= 0) {
                    out += QStringLiteral("<code>") + escaped(s_.mid(i + run, close - i - run)) +
                           QStringLiteral("</code>");
                    i = close + run;
                } else {
                    out += QString(run, '`');
                    i += run;
                }
                continue;
            }
            if (c == '[') {
                if (auto link = readLink(i, to, depth)) {
                    out += link->first;
                    i = link->second;
                    continue;
                }
            }
            if (c == '*' || c == '_') {
                const qsizetype run = runLength(i, to, c);
                if (run >= 2 && opens(i, to, 2, c)) {
                    const qsizetype close = findCloser(i + 2, to, c, 2);
                    if (close >= 0) {
                        auto inner = read(i + 2, close, depth + 1);
                        if (!inner) return std::nullopt;
                        out += QStringLiteral("<b>") + *inner + QStringLiteral("</b>");
                        i = close + 2;
                        continue;
                    }
                }
                if (opens(i, to, 1, c)) {
                    const qsizetype close = findCloser(i + 1, to, c, 1);
                    if (close >= 0) {
                        auto inner = read(i + 1, close, depth + 1);
                        if (!inner) return std::nullopt;
                        out += QStringLiteral("<i>") + *inner + QStringLiteral("</i>");
                        i = close + 1;
                        continue;
                    }
                }
                out += escaped(QString(c));
                ++i;
                continue;
            }
            if (c == '\n') {
                out += QStringLiteral("<br/>");
                ++i;
                continue;
            }
            out += escaped(QString(c));
            ++i;
        }
        return out;
    }

private:
    qsizetype runLength(qsizetype i, qsizetype to, QChar c) const {
        qsizetype n = 0;
        while (i + n < to && s_[i + n] == c) ++n;
        return n;
    }
    // A run of exactly `length` marks.
    qsizetype findRun(qsizetype from, qsizetype to, QChar c, qsizetype length) const {
        for (qsizetype j = from; j < to;) {
            if (s_[j] != c) {
                ++j;
                continue;
            }
            const qsizetype run = runLength(j, to, c);
            if (run == length) return j;
            j += run;
        }
        return -1;
    }
    bool intraword(qsizetype before, qsizetype after, qsizetype to) const {
        const bool left = before >= 0 && s_[before].isLetterOrNumber();
        const bool right = after < to && s_[after].isLetterOrNumber();
        return left && right;
    }
    // `length` marks at `i` that are followed by text, and for "_" not inside a word.
    bool opens(qsizetype i, qsizetype to, qsizetype length, QChar c) const {
        const qsizetype next = i + length;
        if (next >= to || isBlank(s_[next]) || s_[next] == '\n') return false;
        if (c == '_' && i > 0 && s_[i - 1].isLetterOrNumber()) return false;
        return true;
    }
    qsizetype findCloser(qsizetype from, qsizetype to, QChar c, qsizetype length) const {
        for (qsizetype j = from; j + length <= to; ++j) {
            if (s_[j] == '`') {
                // A code span hides its marks.
                const qsizetype run = runLength(j, to, '`');
                const qsizetype close = findRun(j + run, to, '`', run);
                if (close >= 0) j = close + run - 1;
                continue;
            }
            if (s_[j] != c) continue;
            const qsizetype run = runLength(j, to, c);
            if (j == from || isBlank(s_[j - 1]) || s_[j - 1] == '\n') {
                j += run - 1;
                continue;
            }
            if (length == 1 && run == 2) {
                // "**" inside single emphasis belongs to a strong span.
                j += run - 1;
                continue;
            }
            if (run >= length) {
                if (c == '_' && intraword(j - 1, j + length, to)) {
                    j += run - 1;
                    continue;
                }
                return j;
            }
        }
        return -1;
    }
    std::optional<std::pair<QString, qsizetype>> readLink(qsizetype i, qsizetype to, int depth) {
        qsizetype level = 0;
        qsizetype close = -1;
        for (qsizetype j = i; j < to; ++j) {
            if (s_[j] == '\\') {
                ++j;
                continue;
            }
            if (s_[j] == '\n') return std::nullopt;
            if (s_[j] == '[') ++level;
            if (s_[j] == ']' && --level == 0) {
                close = j;
                break;
            }
        }
        if (close < 0 || close + 1 >= to || s_[close + 1] != '(') return std::nullopt;
        const qsizetype end = s_.indexOf(')', close + 2);
        if (end < 0 || end >= to) return std::nullopt;
        const QString target = s_.mid(close + 2, end - close - 2).trimmed();
        if (target.isEmpty() || target.contains(' ') || target.contains('\n')) return std::nullopt;
        auto text = read(i + 1, close, depth + 1);
        if (!text) return std::nullopt;
        return std::pair{QStringLiteral("<a href=\"%1\">%2</a>").arg(escaped(target), *text), end + 1};
    }

    const QString& s_;
    bool tooDeep_ = false;
};

std::vector<ChatMessage>::const_iterator positionOf(const ChatMessage& message,
                                                    const std::vector<ChatMessage>& session) {
    return std::find_if(session.begin(), session.end(), [&](const ChatMessage& m) { return m.id == message.id; });
}

}  // namespace

QString ChatAnswerRules::listMarkers(const QString& text) {
    QStringList lines = text.split('\n', Qt::KeepEmptyParts);
    for (QString& line : lines) {
        qsizetype blanks = 0;
        while (blanks < line.size() && line[blanks] == ' ') ++blanks;
        const QStringView rest = QStringView(line).mid(blanks);
        if (rest.startsWith(u"* ") || rest.startsWith(u"- "))
            line = line.left(blanks) + QChar(0x2022) + rest.mid(1).toString();
    }
    return lines.join('\n');
}

std::optional<QString> ChatAnswerRules::inlineMarkdown(const QString& text) {
    InlineReader reader(text);
    auto html = reader.read(0, text.size(), 0);
    if (reader.tooDeep()) return std::nullopt;
    return html;
}

QString ChatAnswerRules::renderMarkdown(const QString& text) {
    const auto html = inlineMarkdown(listMarkers(text));
    const QString body = html ? *html : escaped(text).replace('\n', QStringLiteral("<br/>"));
    return QStringLiteral("<span style=\"white-space:pre-wrap\">") + body + QStringLiteral("</span>");
}

std::set<std::int64_t> ChatAnswerRules::citedIndices(const std::string& text) {
    static const QRegularExpression marker(QStringLiteral("\\[([\\d\\s,]+)\\]"),
                                           QRegularExpression::UseUnicodePropertiesOption);
    std::set<std::int64_t> cited;
    if (!marker.isValid()) return cited;
    auto matches = marker.globalMatch(QString::fromStdString(text));
    while (matches.hasNext()) {
        const QString group = matches.next().captured(1);
        QString piece;
        auto take = [&] {
            if (piece.isEmpty()) return;
            const std::string digits = piece.toStdString();
            std::int64_t value = 0;
            const bool ascii = std::all_of(digits.begin(), digits.end(), [](char d) { return d >= '0' && d <= '9'; });
            const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
            if (ascii && error == std::errc{} && end == digits.data() + digits.size()) cited.insert(value);
            piece.clear();
        };
        for (const QChar c : group) {
            if (c.isNumber())
                piece += c;
            else
                take();
        }
        take();
    }
    return cited;
}

std::vector<std::size_t> ChatAnswerRules::chipOffsets(std::size_t count, const std::set<std::int64_t>& cited) {
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < count; ++i)
        if (cited.empty() || cited.contains(static_cast<std::int64_t>(i) + 1)) offsets.push_back(i);
    return offsets;
}

QString ChatAnswerRules::sourceLabel(const RAGSource& source) {
    const QString separator = QStringLiteral(" \u203A ");
    QString label = QString::fromStdString(source.document);
    if (source.projectName) label = QString::fromStdString(*source.projectName) + separator + label;
    if (source.heading && !source.heading->empty()) label += separator + QString::fromStdString(*source.heading);
    if (source.page) return tr("%1, p. %2").arg(label).arg(*source.page);
    return label;
}

std::optional<ChatAnswerRules::MailReply> ChatAnswerRules::replyMail(const ChatMessage& message,
                                                                     const std::vector<ChatMessage>& session) {
    if (message.role != ChatRole::assistant || message.text.starts_with("\u274C")) return std::nullopt;
    const auto at = positionOf(message, session);
    if (at == session.end()) return std::nullopt;
    for (auto it = std::make_reverse_iterator(at); it != session.rend(); ++it) {
        if (it->role != ChatRole::user || !it->attachmentName) continue;
        const QString extension = QFileInfo(QString::fromStdString(*it->attachmentName)).suffix().toLower();
        if (extension != QLatin1String("eml") && extension != QLatin1String("msg")) return std::nullopt;
        if (!it->attachmentText) return std::nullopt;
        MailReply reply;
        const QStringList lines = QString::fromStdString(*it->attachmentText).split('\n', Qt::KeepEmptyParts);
        for (qsizetype i = 0; i < std::min<qsizetype>(6, lines.size()); ++i) {
            if (lines[i].startsWith(QLatin1String("From: "))) reply.recipient = lines[i].mid(6).toStdString();
            if (lines[i].startsWith(QLatin1String("Subject: "))) reply.subject = lines[i].mid(9).toStdString();
        }
        if (reply.recipient.empty()) return std::nullopt;
        return reply;
    }
    return std::nullopt;
}

std::string ChatAnswerRules::mailBody(const std::string& text) {
    static const QRegularExpression marker(QStringLiteral("\\s?\\[\\d+(,\\s*\\d+)*\\]"),
                                           QRegularExpression::UseUnicodePropertiesOption);
    return QString::fromStdString(text).remove(marker).toStdString();
}

std::optional<Data> ChatAnswerRules::formularbild(const ChatMessage& message, const std::vector<ChatMessage>& session) {
    const auto at = positionOf(message, session);
    if (at == session.end()) return std::nullopt;
    for (auto it = std::make_reverse_iterator(at); it != session.rend(); ++it)
        if (it->role == ChatRole::user && it->imageData) return it->imageData;
    return std::nullopt;
}

std::string ChatAnswerRules::deviceSymbol(const std::string& device) {
    const QString lower = QString::fromStdString(device).toLower();
    if (lower.startsWith(QLatin1String("rest "))) return "network";
    if (lower.contains(QLatin1String("ipad"))) return "ipad";
    if (lower.contains(QLatin1String("mac"))) return "desktopcomputer";
    return "iphone";
}

bool ChatAnswerRules::opensInBrowser(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

QString ChatAnswerRules::qaAnswer(const std::string& chunk) {
    static constexpr std::string_view marker = "\nA: ";
    const auto at = chunk.find(marker);
    if (at == std::string::npos) return QString::fromStdString(chunk);
    return QString::fromStdString(chunk.substr(at + marker.size()));
}

QString ChatAnswerRules::inspectorLabel(std::size_t index, const RAGEngine::UsedContextEntry& entry) {
    QString label = QStringLiteral("[%1] ").arg(index + 1) + QString::fromStdString(entry.document);
    if (entry.page) label += QStringLiteral(" \u00B7 ") + tr("Page %1").arg(*entry.page);
    return label;
}

QString ChatAnswerRules::inspectorScore(float score) {
    return QString::number(static_cast<double>(score), 'f', 3);
}

QSizeF ChatAnswerRules::thumbnailSize(const QSizeF& photo) {
    if (photo.isEmpty()) return {0, 0};
    return photo.scaled(QSizeF(280, 280), Qt::KeepAspectRatio);
}

QSizeF ChatAnswerRules::fitSize(const QSizeF& photo, const std::optional<QSizeF>& screen) {
    const double width = screen ? 0.8 * screen->width() : 1152.0;
    const double height = screen ? 0.8 * screen->height() : 720.0;
    return {std::min(photo.width(), width), std::min(photo.height(), height)};
}

QString ChatAnswerRules::sizeText(const QSizeF& photo) {
    return QStringLiteral("%1 \u00D7 %2")
        .arg(QString::number(photo.width(), 'f', 0), QString::number(photo.height(), 'f', 0));
}

}  // namespace kelvane
