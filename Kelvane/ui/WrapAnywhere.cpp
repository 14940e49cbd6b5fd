/*
 * Puts U+200B into long words of a label's text and takes it out of what is copied from there.
 * setWrappingAnywhere marks the label with a property and connects the clipboard signals once; on
 * each clipboard change the handler looks for that mark on the focused widget.
 */
#include "Kelvane/ui/WrapAnywhere.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QVariant>

namespace kelvane {

namespace {

constexpr QChar breakChance(0x200B);
const char* const wrapsProperty = "kb-wraps-anywhere";

// What the program put on the clipboard from a label of ours (by keys, its menu or a
// selection) goes out as the text reads.
void followCopies(QClipboard::Mode mode) {
    auto* clipboard = QGuiApplication::clipboard();
    auto* focus = QApplication::focusWidget();
    if (!clipboard || !focus || !focus->property(wrapsProperty).toBool()) return;
    const QString text = clipboard->text(mode);
    // The setText below raises the change signal again; that second call finds no break chance and
    // ends here, which prevents a loop.
    if (!text.contains(breakChance)) return;
    QString plain = text;
    plain.remove(breakChance);
    clipboard->setText(plain, mode);
}

void installCopyRule() {
    static bool installed = false;
    auto* clipboard = QGuiApplication::clipboard();
    // The flag is set only once the clipboard and application exist, so a call made too early
    // leaves the connecting to a later one.
    if (installed || !clipboard || !qApp) return;
    installed = true;
    QObject::connect(clipboard, &QClipboard::dataChanged, qApp, [] { followCopies(QClipboard::Clipboard); });
    QObject::connect(clipboard, &QClipboard::selectionChanged, qApp, [] { followCopies(QClipboard::Selection); });
}

}  // namespace

QString wrapsAnywhere(const QString& text, bool rich, int every) {
    QString out;
    out.reserve(text.size() + text.size() / every + 1);
    int run = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (rich && (c == u'<' || c == u'&')) {
            // A tag is copied whole and leaves the word as it is; an entity is one character of it.
            const QChar end = c == u'<' ? u'>' : u';';
            const qsizetype close = text.indexOf(end, i);
            // Without a closing character the < or & is treated as ordinary text.
            if (close >= 0) {
                if (c == u'&') {
                    if (run >= every) {
                        out += breakChance;
                        run = 0;
                    }
                    ++run;
                }
                out += QStringView(text).mid(i, close - i + 1);
                i = close;
                continue;
            }
        }
        if (c.isSpace() || c == breakChance) {
            // A break goes in only when another character follows: with 24, a 24-letter word stays
            // whole and a 30-letter one splits into 24 and 6. Low surrogates and combining marks
            // stay with the character before them.
            run = 0;
        } else if (run >= every && !c.isLowSurrogate() && c.category() != QChar::Mark_NonSpacing &&
                   c.category() != QChar::Mark_Enclosing) {
            out += breakChance;
            run = 0;
        }
        out += c;
        if (!c.isSpace() && !c.isLowSurrogate()) ++run;
    }
    return out;
}

void setWrappingAnywhere(QLabel& label, const QString& text, bool rich) {
    installCopyRule();
    label.setProperty(wrapsProperty, true);
    label.setText(wrapsAnywhere(text, rich));
}

}  // namespace kelvane
