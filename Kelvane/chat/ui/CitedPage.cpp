#include "Kelvane/chat/ui/CitedPage.h"

#include <QPdfDocument>
#include <QPdfSelection>
#include <QString>
#include <QStringList>

#include <vector>

namespace kelvane::CitedPage {

namespace {

constexpr int needleWords = 6;

QString folded(const QString& text) {
    return text.toLower().simplified();
}

// A heading line is the section path itself or one of its parts.
bool isHeading(const QString& line, const QStringList& parts, const QString& path) {
    const QString shown = folded(line);
    if (shown.isEmpty()) return true;
    if (shown == path) return true;
    for (const auto& part : parts)
        if (shown == part) return true;
    return false;
}

}  // namespace

std::string needle(const std::string& excerpt, const std::optional<std::string>& headingPath) {
    const QString path = headingPath ? folded(QString::fromStdString(*headingPath)) : QString();
    QStringList parts;
    for (const auto& part : path.split(QStringLiteral(" \u203A "), Qt::SkipEmptyParts)) parts << part.trimmed();
    const QStringList lines = QString::fromStdString(excerpt).split(u'\n');
    QStringList words;
    bool body = false;
    for (const auto& line : lines) {
        if (!body && isHeading(line, parts, path)) continue;
        body = true;
        for (const auto& word : folded(line).split(u' ', Qt::SkipEmptyParts)) {
            words << word;
            if (words.size() == needleWords) break;
        }
        if (words.size() == needleWords) break;
    }
    return words.join(u' ').toStdString();
}

std::optional<int> find(const std::filesystem::path& pdf, std::optional<int> recorded, const std::string& needle) {
    if (needle.empty()) return recorded;
    QPdfDocument document;
    if (document.load(QString::fromStdString(pdf.string())) != QPdfDocument::Error::None) return recorded;
    const QString wanted = QString::fromStdString(needle);
    const int first = recorded && *recorded >= 1 ? *recorded - 1 : 0;
    for (int page = first; page < document.pageCount(); ++page)
        if (folded(document.getAllText(page).text()).contains(wanted)) return page + 1;
    return recorded;
}

}  // namespace kelvane::CitedPage
