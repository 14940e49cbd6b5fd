/*
 * Turns symbol names into glyphs of an icon font and paints them as tinted pixmaps and icons. A
 * name is looked up in a fixed table, with a fallback symbol for unknown names, and the code point
 * found is drawn as a single character of text. The font is loaded from disk at first use and its
 * family name is kept for the rest of the run, whether loading worked or not. Pixmaps are painted
 * anew at each call and hold the colour they were given, so a caller that follows the palette has
 * to ask again when it changes, as StatCard does.
 */
#include "Kelvane/ui/Symbols.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>

#include <array>
#include <utility>

namespace kelvane {

namespace {

// Code points of Debian's fonts-materialdesignicons-webfont (1.6.50).
constexpr std::array<std::pair<std::string_view, char32_t>, 224> table{{
    {"airplane", 0xF01D},                               // airplane
    {"apple.terminal.fill", 0xF18D},                    // console
    {"archivebox.fill", 0xF03C},                        // archive
    {"arrow.clockwise", 0xF450},                        // refresh
    {"arrow.down", 0xF045},                             // arrow-down
    {"arrow.down.circle", 0xF1DA},                      // download
    {"arrow.down.doc", 0xF220},                         // file-import
    {"arrow.down.left", 0xF042},                        // arrow-bottom-left
    {"arrow.down.right.and.arrow.up.left", 0xF615},     // arrow-compress
    {"arrow.right.circle", 0xF057},                     // arrow-right-bold-circle-outline
    {"arrow.triangle.2.circlepath", 0xF4E6},            // sync
    {"arrow.turn.down.right", 0xF60D},                  // subdirectory-arrow-right
    {"arrow.up", 0xF05D},                               // arrow-up
    {"arrow.up.arrow.down", 0xF4E2},                    // swap-vertical
    {"arrow.up.circle.fill", 0xF05F},                   // arrow-up-bold-circle
    {"arrow.up.forward.app", 0xF3CB},                   // open-in-app
    {"arrow.up.forward.square", 0xF3CC},                // open-in-new
    {"banknote", 0xF114},                               // cash
    {"bell", 0xF09A},                                   // bell
    {"bell.badge", 0xF09E},                             // bell-ring
    {"bicycle", 0xF0A3},                                // bike
    {"bolt.fill", 0xF241},                              // flash
    {"book", 0xF0BA},                                   // book
    {"book.closed", 0xF0BA},                            // book
    {"book.fill", 0xF0BA},                              // book
    {"bookmark", 0xF0C0},                               // bookmark
    {"books.vertical", 0xF332},                         // library-books
    {"brain", 0xF335},                                  // lightbulb
    {"briefcase.fill", 0xF0D6},                         // briefcase
    {"bubble.left", 0xF365},                            // message-outline
    {"bubble.left.and.bubble.right", 0xF28C},           // forum
    {"bubble.left.and.bubble.right.fill", 0xF28C},      // forum
    {"bubble.left.and.text.bubble.right", 0xF28C},      // forum
    {"bubble.left.fill", 0xF361},                       // message
    {"building.2", 0xF1D7},                             // domain
    {"building.2.fill", 0xF1D7},                        // domain
    {"building.columns.fill", 0xF070},                  // bank
    {"calendar", 0xF0ED},                               // calendar
    {"calendar.badge.minus", 0xF0F4},                   // calendar-remove
    {"car.fill", 0xF10B},                               // car
    {"cart.fill", 0xF110},                              // cart
    {"chart.bar.xaxis", 0xF128},                        // chart-bar
    {"checklist", 0xF5C7},                              // playlist-check
    {"checkmark", 0xF12C},                              // check
    {"checkmark.circle", 0xF5E1},                       // check-circle-outline
    {"checkmark.circle.fill", 0xF5E0},                  // check-circle
    {"checkmark.seal", 0xF47A},                         // seal
    {"checkmark.seal.fill", 0xF47A},                    // seal
    {"checkmark.shield", 0xF498},                       // shield
    {"checkmark.square.fill", 0xF132},                  // checkbox-marked
    {"chevron.down", 0xF140},                           // chevron-down
    {"chevron.left", 0xF141},                           // chevron-left
    {"chevron.right", 0xF142},                          // chevron-right
    {"chevron.up", 0xF143},                             // chevron-up
    {"circle", 0xF130},                                 // checkbox-blank-circle-outline
    {"circle.dashed", 0xF130},                          // checkbox-blank-circle-outline
    {"clock.badge.exclamationmark", 0xF5CE},            // clock-alert
    {"cloud", 0xF15F},                                  // cloud
    {"cpu", 0xF61A},                                    // chip
    {"creditcard", 0xF19B},                             // credit-card
    {"cross.case.fill", 0xF2E0},                        // hospital
    {"curlybraces", 0xF169},                            // code-braces
    {"desktopcomputer", 0xF1C4},                        // desktop-mac
    {"doc", 0xF214},                                    // file
    {"doc.badge.arrow.up", 0xF552},                     // upload
    {"doc.badge.gearshape", 0xF219},                    // file-document
    {"doc.badge.plus", 0xF39C},                         // note-plus
    {"doc.on.doc", 0xF18F},                             // content-copy
    {"doc.richtext", 0xF219},                           // file-document
    {"doc.text", 0xF219},                               // file-document
    {"doc.text.fill", 0xF219},                          // file-document
    {"doc.text.magnifyingglass", 0xF21E},               // file-find
    {"doc.viewfinder", 0xF21E},                         // file-find
    {"drop.fill", 0xF58C},                              // water
    {"ellipsis.circle", 0xF1D8},                        // dots-horizontal
    {"envelope", 0xF1F0},                               // email-outline
    {"envelope.fill", 0xF1EE},                          // email
    {"eurosign.circle", 0xF1AD},                        // currency-eur
    {"eurosign.circle.fill", 0xF1AD},                   // currency-eur
    {"exclamationmark.circle", 0xF5D6},                 // alert-circle-outline
    {"exclamationmark.circle.fill", 0xF028},            // alert-circle
    {"exclamationmark.octagon", 0xF029},                // alert-octagon
    {"exclamationmark.octagon.fill", 0xF029},           // alert-octagon
    {"exclamationmark.triangle", 0xF026},               // alert
    {"exclamationmark.triangle.fill", 0xF026},          // alert
    {"eye", 0xF208},                                    // eye
    {"eye.slash", 0xF209},                              // eye-off
    {"figure.2.and.child.holdinghands", 0xF2E7},        // human-child
    {"figure.skiing.downhill", 0xF46E},                 // run
    {"fish.fill", 0xF23A},                              // fish
    {"folder", 0xF24B},                                 // folder
    {"folder.badge.gearshape", 0xF253},                 // folder-multiple
    {"folder.badge.plus", 0xF257},                      // folder-plus
    {"folder.badge.questionmark", 0xF625},              // help-circle-outline
    {"folder.fill", 0xF24B},                            // folder
    {"gearshape", 0xF493},                              // settings
    {"gearshape.fill", 0xF493},                         // settings
    {"globe", 0xF59F},                                  // web
    {"gobackward.15", 0xF45F},                          // rewind
    {"goforward.15", 0xF211},                           // fast-forward
    {"graduationcap.fill", 0xF474},                     // school
    {"hammer.fill", 0xF29B},                            // gavel
    {"heart.fill", 0xF2D1},                             // heart
    {"hourglass", 0xF51F},                              // timer-sand
    {"house", 0xF2DE},                                  // home-variant
    {"house.fill", 0xF2DC},                             // home
    {"icloud.and.arrow.down", 0xF162},                  // cloud-download
    {"info.circle", 0xF2FD},                            // information-outline
    {"internaldrive", 0xF2CA},                          // harddisk
    {"ipad", 0xF4F8},                                   // tablet-ipad
    {"iphone", 0xF120},                                 // cellphone-iphone
    {"leaf.fill", 0xF32A},                              // leaf
    {"line.3.horizontal.decrease", 0xF236},             // filter-variant
    {"link", 0xF337},                                   // link
    {"list.bullet", 0xF279},                            // format-list-bulleted
    {"list.bullet.indent", 0xF276},                     // format-indent-increase
    {"list.bullet.rectangle", 0xF279},                  // format-list-bulleted
    {"list.number", 0xF27B},                            // format-list-numbers
    {"lock.fill", 0xF33E},                              // lock
    {"lock.laptopcomputer", 0xF322},                    // laptop
    {"lock.open", 0xF340},                              // lock-open-outline
    {"lock.open.fill", 0xF33F},                         // lock-open
    {"lock.shield.fill", 0xF483},                       // security
    {"macbook.and.iphone", 0xF121},                     // cellphone-link
    {"macwindow.on.rectangle", 0xF614},                 // application
    {"magnifyingglass", 0xF349},                        // magnify
    {"mic", 0xF36E},                                    // microphone-outline
    {"mic.fill", 0xF36C},                               // microphone
    {"mic.slash", 0xF36D},                              // microphone-off
    {"minus.circle", 0xF377},                           // minus-circle-outline
    {"network", 0xF317},                                // lan
    {"note.text", 0xF39E},                              // note-text
    {"paperclip", 0xF3E2},                              // paperclip
    {"paperplane.fill", 0xF48A},                        // send
    {"pause.circle", 0xF3E6},                           // pause-circle-outline
    {"pause.circle.fill", 0xF3E5},                      // pause-circle
    {"pause.fill", 0xF3E4},                             // pause
    {"pawprint.fill", 0xF3E9},                          // paw
    {"pencil", 0xF3EB},                                 // pencil
    {"pencil.slash", 0xF3EF},                           // pencil-off
    {"person", 0xF004},                                 // account
    {"person.2.fill", 0xF00E},                          // account-multiple
    {"person.badge.shield.checkmark.fill", 0xF008},     // account-check
    {"person.fill", 0xF004},                            // account
    {"photo", 0xF2E9},                                  // image
    {"photo.badge.exclamationmark", 0xF2EE},            // image-broken-variant
    {"photo.badge.plus", 0xF3E2},                       // paperclip
    {"photo.on.rectangle.angled", 0xF2F9},              // image-multiple
    {"pin", 0xF403},                                    // pin
    {"pin.fill", 0xF403},                               // pin
    {"pin.slash", 0xF404},                              // pin-off
    {"play.circle.fill", 0xF40C},                       // play-circle
    {"play.fill", 0xF40A},                              // play
    {"plus", 0xF415},                                   // plus
    {"plus.bubble", 0xF653},                            // message-plus
    {"plus.circle", 0xF419},                            // plus-circle-outline
    {"plus.circle.fill", 0xF417},                       // plus-circle
    {"plus.magnifyingglass", 0xF34B},                   // magnify-plus
    {"plus.rectangle.on.folder", 0xF257},               // folder-plus
    {"point.3.connected.trianglepath.dotted", 0xF561},  // vector-polyline
    {"questionmark.bubble", 0xF186},                    // comment-question-outline
    {"questionmark.circle", 0xF625},                    // help-circle-outline
    {"questionmark.circle.fill", 0xF2D7},               // help-circle
    {"quote.opening", 0xF27E},                          // format-quote
    {"record.circle", 0xF43E},                          // radiobox-marked
    {"rectangle.split.3x1", 0xF576},                    // view-week
    {"refrigerator.fill", 0xF28F},                      // fridge
    {"ruler.fill", 0xF46D},                             // ruler
    {"safari", 0xF18C},                                 // compass-outline
    {"safari.fill", 0xF18B},                            // compass
    {"scissors", 0xF190},                               // content-cut
    {"server.rack", 0xF48B},                            // server
    {"shield.fill", 0xF498},                            // shield
    {"shippingbox", 0xF3D6},                            // package-variant
    {"shippingbox.fill", 0xF3D6},                       // package-variant
    {"sidebar.left", 0xF56D},                           // view-column
    {"sidebar.right", 0xF56D},                          // view-column
    {"slash.circle", 0xF0AD},                           // block-helper
    {"soccerball", 0xF4B8},                             // soccer
    {"sparkles", 0xF068},                               // auto-fix
    {"speaker.slash.fill", 0xF581},                     // volume-off
    {"speaker.wave.2.fill", 0xF57E},                    // volume-high
    {"sportscourt.fill", 0xF507},                       // tennis
    {"square", 0xF131},                                 // checkbox-blank-outline
    {"square.and.arrow.down", 0xF1DA},                  // download
    {"square.and.arrow.down.on.square", 0xF139},        // checkbox-multiple-marked-outline
    {"square.and.arrow.up", 0xF207},                    // export
    {"square.grid.2x2", 0xF56E},                        // view-dashboard
    {"square.grid.3x3", 0xF03B},                        // apps
    {"square.on.square", 0xF191},                       // content-duplicate
    {"square.stack.3d.up", 0xF328},                     // layers
    {"squares.below.rectangle", 0xF56C},                // view-carousel
    {"star.fill", 0xF4CE},                              // star
    {"stop.circle", 0xF667},                            // stop-circle-outline
    {"stop.circle.fill", 0xF666},                       // stop-circle
    {"stop.fill", 0xF4DB},                              // stop
    {"sun.max.fill", 0xF5A8},                           // white-balance-sunny
    {"tablecells", 0xF4EB},                             // table
    {"tablecells.badge.ellipsis", 0xF4F0},              // table-edit
    {"tag", 0xF4FC},                                    // tag-outline
    {"tag.fill", 0xF4F9},                               // tag
    {"tent.fill", 0xF508},                              // tent
    {"text.alignleft", 0xF262},                         // format-align-left
    {"text.badge.checkmark", 0xF5C7},                   // playlist-check
    {"text.badge.plus", 0xF412},                        // playlist-plus
    {"text.bubble", 0xF189},                            // comment-text-outline
    {"text.cursor", 0xF5E7},                            // cursor-text
    {"text.magnifyingglass", 0xF21E},                   // file-find
    {"text.quote", 0xF27E},                             // format-quote
    {"textformat", 0xF284},                             // format-text
    {"trash", 0xF1C0},                                  // delete
    {"tray", 0xF2FB},                                   // inbox
    {"tray.and.arrow.down", 0xF1DA},                    // download
    {"tray.full.fill", 0xF2FB},                         // inbox
    {"truck.box.fill", 0xF53E},                         // truck-delivery
    {"truck.pickup.side.fill", 0xF53D},                 // truck
    {"wand.and.stars", 0xF068},                         // auto-fix
    {"waveform.path.ecg", 0xF430},                      // pulse
    {"waveform.path.ecg.rectangle", 0xF5F6},            // heart-pulse
    {"wrench.and.screwdriver", 0xF5B7},                 // wrench
    {"wrench.and.screwdriver.fill", 0xF5B7},            // wrench
    {"xmark", 0xF156},                                  // close
    {"xmark.circle", 0xF159},                           // close-circle
    {"xmark.circle.fill", 0xF159},                      // close-circle
}};

// An absolute path, so the font is found only where the system package put it. The table above
// holds code points of this very font: another font file, or another release with other
// assignments, would draw different pictures for the same names without any error, so the path and
// the table have to change together.
constexpr const char* fontFile =
    "/usr/share/fonts/truetype/materialdesignicons-webfont/materialdesignicons-webfont.ttf";

// Loads the font and gives the family name it registered under, or an empty string on failure. The
// static is set up once, on the first call, and C++ makes that safe when several threads arrive
// together. QFontDatabase needs the application object, so the first call has to come after that
// was made. A failure is kept as well: a font installed while the program runs is not picked up
// before the next start.
const QString& family() {
    static const QString name = [] {
        int id = QFontDatabase::addApplicationFont(QString::fromLatin1(fontFile));
        // addApplicationFont() returns -1 when the file is absent or is no usable font, so only
        // ids from 0 up are asked for families. The name is read from the font itself and not
        // written here, which keeps it right if the font calls itself something other than its
        // file name.
        auto families = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList{};
        return families.isEmpty() ? QString() : families.front();
    }();
    return name;
}

}  // namespace

// Gives the table's code point for exactly this name, upper and lower case told apart, or nothing
// if there is no such row. Several names may share one glyph, so a code point does not lead back
// to one name: "book", "book.closed" and "book.fill" all give 0xF0BA. Callers that need something
// to draw in every case use glyph().
std::optional<char32_t> Symbols::codePoint(std::string_view name) {
    // A scan from the front, so the rows need no particular order, and of two rows with the same
    // name the first would win. The table's length is part of its type: a further row does not
    // compile until the count is raised, while a count raised too far does compile and leaves rows
    // at the end with an empty name and code point 0.
    for (const auto& [key, point] : table)
        if (key == name) return point;
    return std::nullopt;
}

// Like codePoint(), but with an answer for unknown names too: "checkmark" gives 0xF12C, while a
// misspelt "chekmark" gives the fallback's glyph. A typing error therefore shows up as the wrong
// picture and not as a failure; to tell the two cases apart, ask codePoint().
char32_t Symbols::glyph(std::string_view name) {
    if (auto point = codePoint(name)) return *point;
    // The optional is dereferenced unchecked, so fallbackName has to remain a name in the table.
    // Renaming or removing its row would make this undefined behaviour for every unknown name, and
    // the compiler would not notice.
    return *codePoint(fallbackName);
}

// Asking is enough to load the font if nothing has done so yet, so this needs the application
// object too. The answer stays the same for the rest of the run.
bool Symbols::fontLoaded() {
    return !family().isEmpty();
}

// The icon font at the given size in logical pixels, which has to be above 0. If the font did not
// load, the family is empty and Qt picks a font of its own, which need not have these glyphs;
// fontLoaded() tells beforehand.
QFont Symbols::font(int pixelSize) {
    QFont font(family());
    font.setPixelSize(pixelSize);
    // The code points lie in Unicode's private use area, where each font is free to put its own
    // pictures. With merging on, Qt could fill a glyph this font lacks from some other installed
    // font, and an unrelated picture would appear. Without it, a missing glyph stays recognisable
    // as missing.
    font.setStyleStrategy(QFont::NoFontMerging);
    return font;
}

// Paints one glyph, centred in a transparent square whose side is `pixelSize` logical pixels. The
// font size equals the side, so a glyph takes up about the whole square. The name is used only
// during the call, so a view of a temporary string will do.
QPixmap Symbols::pixmap(std::string_view name, const QColor& tint, int pixelSize) {
    // The application's ratio is the highest among its screens, so the pixmap has enough pixels
    // for the densest one and is scaled down on the others. Without an application object the
    // ratio is taken as 1.
    qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    // The size here is in device pixels: 15 at ratio 2 makes 30 x 30, and 15 at ratio 1.25 makes
    // 18.75, rounded to 19.
    QPixmap pixmap(QSize(pixelSize, pixelSize) * ratio);
    // Has to be set before the painter starts: from then on the painter counts in logical pixels,
    // so the font size and the rectangle below stay at `pixelSize` and are scaled up. Left out, a
    // 15 px glyph would fill just a quarter of a 30 x 30 pixmap, and widgets would show that
    // pixmap at twice the size.
    pixmap.setDevicePixelRatio(ratio);
    // A new pixmap's content is undefined, and the text covers only the glyph's own strokes, so
    // everything around them has to be cleared first.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font(pixelSize));
    // Text is drawn in the pen's colour, with its alpha: a half-transparent tint gives a
    // half-transparent glyph.
    painter.setPen(tint);
    char32_t point = glyph(name);
    // The explicit length of 1 is needed because `point` is a single value with no terminating
    // zero after it; fromUcs4() would otherwise read on past it.
    painter.drawText(QRect(0, 0, pixelSize, pixelSize), Qt::AlignCenter, QString::fromUcs4(&point, 1));
    return pixmap;
}

// Builds an icon of two pictures of the same glyph: one in `tint` for normal use and one for
// selected rows. Both are painted here, at one size, and neither follows later palette changes. A
// view that changes its colours needs a new icon, and a view that draws icons larger than
// `pixelSize` should ask for that size, as QIcon does not enlarge a pixmap.
QIcon Symbols::icon(std::string_view name, const QColor& tint, int pixelSize) {
    // A pixmap given to the constructor serves the normal mode, and it also stands in for modes
    // that have no picture of their own. That is why the selected one has to be added separately.
    QIcon icon(pixmap(name, tint, pixelSize));
    // On a selection highlight a tinted glyph can vanish (an accent glyph on an accent row), so
    // item views get it in the highlighted text's colour there.
    icon.addPixmap(pixmap(name, QGuiApplication::palette().color(QPalette::HighlightedText), pixelSize),
                   QIcon::Selected);
    return icon;
}

}  // namespace kelvane
