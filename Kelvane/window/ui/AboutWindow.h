// The About window: the program's icon, name and version line, the distribution badge, a
// short description, links to the product's and the maker's web sites (only for valid
// addresses) and the maker's word mark. There is one; closing it only hides it.
#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;

namespace kelvane {

class SettingsStore;

class AboutWindow final : public QWidget {
    Q_OBJECT
public:
    static constexpr int width = 400;

    explicit AboutWindow(SettingsStore& settings, QWidget* parent = nullptr);
    Q_DISABLE_COPY_MOVE(AboutWindow)

    //! The application's display name, else its name, else "Kelvane".
    static QString appName(const QString& displayName, const QString& name);
    //! The application's own.
    static QString appName();
    //! "Version 0.1.0 (42)", "?" for a value that is missing.
    static QString versionLine(const QString& version, const QString& build);
    //! This build's.
    static QString versionLine();
    //! A web address to link to, none when the text is no valid http or https address.
    static std::optional<QString> webAddress(const QString& text);
    //! The maker's word mark at a text size, drawn for the palette's text colour.
    static QImage wordMark(double textSize, const QColor& color);

protected:
    void closeEvent(QCloseEvent* event) override;
};

}  // namespace kelvane
