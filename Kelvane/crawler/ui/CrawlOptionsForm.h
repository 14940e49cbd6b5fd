// The options of the next crawl: three check boxes, then a grid of the link depth, the
// document limit, the pause between requests, the connections and the two size bounds.
// The least size of an image has no control: it stays at what the options hold.
// Every control writes its field of the options at once (the size fields when an edit is
// committed) and announces it with `edited`.
#pragma once

#include "Kelvane/crawler/WebCrawler.h"

#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QSlider;
class QSpinBox;

namespace kelvane {

class CrawlOptionsForm final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CrawlOptionsForm)

public:
    explicit CrawlOptionsForm(QWidget* parent = nullptr);
    ~CrawlOptionsForm() override;

    const WebCrawler::Options& options() const { return options_; }
    void setOptions(const WebCrawler::Options& options);

    //! "%.0f ms" below one second, else "%.1f s", always with a decimal point.
    static QString pauseText(double seconds);
    //! The whole number of a committed size text in `locale`; none when it reads as none.
    static std::optional<std::int64_t> sizeValue(const QString& text, const QLocale& locale);

Q_SIGNALS:
    void edited();

private:
    void display(const WebCrawler::Options& options);
    void change(const std::function<void(WebCrawler::Options&)>& edit);
    void commitSize(QLineEdit* field, std::int64_t WebCrawler::Options::*member);

    WebCrawler::Options options_;
    QCheckBox* robots_ = nullptr;
    QCheckBox* images_ = nullptr;
    QCheckBox* boilerplate_ = nullptr;
    QSpinBox* depth_ = nullptr;
    QSpinBox* documents_ = nullptr;
    QSlider* pause_ = nullptr;
    QLabel* pauseValue_ = nullptr;
    QSpinBox* connections_ = nullptr;
    QLineEdit* minBytes_ = nullptr;
    QLineEdit* maxBytes_ = nullptr;
};

}  // namespace kelvane
