// What the two model pickers' view-models share: a row's download state, the signals their
// sections follow, the running download's byte line and error, the hub page opened off the
// GUI thread, and the two confirmations around the model they name. What is listed, where
// it comes from and how it is searched stays with each picker.
#pragma once

#include "Kelvane/localmodels/LocalModelManager.h"
#include "Kelvane/localmodels/ui/PickerTexts.h"
#include "KelvaneCore/services/Executors.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace kelvane {

class ModelPickerBase : public QObject {
    Q_OBJECT
public:
    Q_DISABLE_COPY_MOVE(ModelPickerBase)

    enum class Status { progress, downloaded, download };

    //! What every catalogue row carries, whatever model it names.
    struct RowState {
        bool downloaded = false;
        bool downloading = false;
        Status status = Status::download;
        QString selectHelp;
        bool downloadEnabled = false;
        bool deleteEnabled = false;
    };

    // The running download.
    virtual std::optional<double> progress() const = 0;
    //! The byte line under the percentage, none before byte counts are known.
    virtual std::optional<QString> byteLine() const = 0;
    virtual std::optional<QString> error() const = 0;
    virtual void cancelRunningDownload() = 0;

    // Confirmations.
    virtual std::optional<PickerConfirmation> downloadConfirmationText() const = 0;
    virtual std::optional<PickerConfirmation> deleteConfirmationText() const = 0;
    //! Acts on the model pending at the click, then clears it.
    virtual void confirmDownload() = 0;
    virtual void confirmDelete() = 0;
    virtual void dismissDownload() = 0;
    virtual void dismissDelete() = 0;

Q_SIGNALS:
    //! Anything shown may have changed: read it again.
    void changed();
    void downloadConfirmationRequested();
    void deleteConfirmationRequested();

protected:
    //! The services both pickers are given.
    struct Hooks {
        //! Whether the model folder is the one shared with the sibling application.
        std::function<bool()> modelFolderIsShared;
        //! Opens a web address in the browser; run on `worker`.
        std::function<void(const std::string&)> openAddress;
        //! Where that runs; none: the shared thread pool.
        Executor* worker = nullptr;
    };
    ModelPickerBase(Hooks hooks, QObject* parent);

    //! Fills a row's state: a download shows its progress once the manager reports one.
    static void setRowState(RowState& row, bool downloaded, bool downloading, bool progressKnown);
    static Status statusOf(bool downloaded, bool downloading, bool progressKnown);
    static std::optional<QString> byteLineOf(const std::optional<ByteCounts>& bytes);
    static std::optional<QString> errorOf(const std::optional<std::string>& error);
    static QString removeHelp();

    bool modelFolderIsShared() const { return hooks_.modelFolderIsShared && hooks_.modelFolderIsShared(); }
    //! Opens the repository's hub page, only for a valid repository id.
    void openHubPageOf(const std::string& repoId);
    Executor& worker() const { return hooks_.worker ? *hooks_.worker : ThreadPool::shared(); }

private:
    Hooks hooks_;
};

//! The confirmations around a pending model of type `Pending`: asked for, shown, confirmed or
//! dismissed. The picker says what the model's repository and size are and what confirming does.
template <class Pending>
class ConfirmingModelPicker : public ModelPickerBase {
public:
    std::optional<PickerConfirmation> downloadConfirmationText() const override {
        if (!pendingDownload_) return std::nullopt;
        return downloadConfirmation(QString::fromStdString(repoIdOf(*pendingDownload_)),
                                    downloadSizeOf(*pendingDownload_));
    }
    std::optional<PickerConfirmation> deleteConfirmationText() const override {
        if (!pendingDelete_) return std::nullopt;
        return deleteConfirmation(QString::fromStdString(repoIdOf(*pendingDelete_)), modelFolderIsShared());
    }
    void confirmDownload() override {
        if (auto pending = std::exchange(pendingDownload_, std::nullopt)) startDownload(*pending);
        Q_EMIT this->changed();
    }
    void confirmDelete() override {
        if (auto pending = std::exchange(pendingDelete_, std::nullopt)) startDelete(*pending);
        Q_EMIT this->changed();
    }
    void dismissDownload() override {
        pendingDownload_.reset();
        Q_EMIT this->changed();
    }
    void dismissDelete() override {
        pendingDelete_.reset();
        Q_EMIT this->changed();
    }

protected:
    using ModelPickerBase::ModelPickerBase;

    void askToDownload(Pending pending) {
        pendingDownload_ = std::move(pending);
        Q_EMIT this->downloadConfirmationRequested();
    }
    void askToDelete(Pending pending) {
        pendingDelete_ = std::move(pending);
        Q_EMIT this->deleteConfirmationRequested();
    }

    virtual std::string repoIdOf(const Pending& pending) const = 0;
    //! The formatted download size, none when it is not known.
    virtual std::optional<QString> downloadSizeOf(const Pending& pending) const = 0;
    virtual void startDownload(const Pending& pending) = 0;
    virtual void startDelete(const Pending& pending) = 0;

    std::optional<Pending> pendingDownload_;
    std::optional<Pending> pendingDelete_;
};

}  // namespace kelvane
