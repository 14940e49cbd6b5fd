/*
 * Sorts download failures into cancellations and real errors by rethrowing the stored exception,
 * and hands stopped threads to the shared pool for joining.
 */
#include "Kelvane/localmodels/DownloadSupport.h"

#include "Kelvane/localmodels/HubClient.h"
#include "Kelvane/localmodels/MLXClientError.h"
#include "KelvaneCore/services/Executors.h"
#include "platform/http/HttpClient.h"

#include <memory>

namespace kelvane {

bool isCancellationFailure(const std::exception_ptr& failure) {
    // Rethrowing a null exception_ptr is undefined, so no failure is answered first.
    if (!failure) return false;
    try {
        std::rethrow_exception(failure);
    } catch (const CancellationError&) {
        return true;
    } catch (const HubError& error) {
        return error.kind() == HubError::Case::cancelled;
    } catch (const platform::HttpTransportError& error) {
        return error.kind() == platform::HttpTransportError::Kind::cancelled;
    } catch (...) {
        return false;
    }
}

std::string failureDescription(const std::exception_ptr& failure) {
    if (!failure) return {};
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "The operation could not be completed.";
    }
}

void retire(std::jthread& thread) {
    if (!thread.joinable()) return;
    // A thread already retired has been moved from and is not joinable, so a second call returns
    // above. The shared_ptr makes the lambda copyable although a jthread is not.
    thread.request_stop();
    // The last owner of the thread is the pool's task, whose end joins it.
    ThreadPool::shared().post([stopped = std::make_shared<std::jthread>(std::move(thread))] {});
}

}  // namespace kelvane
