/*
 * Puts a fixed list of monospaced families in front of a font's own family, keeping its size and
 * weight.
 */
#include "Kelvane/ui/MonospaceFont.h"

#include <QFontDatabase>
#include <QStringList>

namespace kelvane {

QFont monospaceFont() {
    return monospaceFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
}

QFont monospaceFont(QFont font) {
    QStringList families = {QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Noto Sans Mono"),
                            QStringLiteral("Noto Mono")};
    // An empty or already listed family is skipped; the generic monospace comes last.
    if (!font.family().isEmpty() && !families.contains(font.family())) families << font.family();
    families << QStringLiteral("monospace");
    font.setFamilies(families);
    font.setStyleHint(QFont::Monospace);
    return font;
}

}  // namespace kelvane
