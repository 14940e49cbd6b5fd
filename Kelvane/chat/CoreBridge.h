// The application's side of the core's hooks: model calls go to the HTTP client, the local
// model or the on-device client, image text to the form grid or plain recognition, token
// counts, embeddings, the context window and the settings to the application's services,
// and the core's tagged diagnostics to the debug log.
//
// Every hook blocks its calling thread and never waits for the main executor, so the core
// may call them from a worker or from the main thread alike. A hook reads the request
// context its caller bound (settings override, token counters, stop) or works with a fresh
// default one.
#pragma once

namespace kelvane {

struct CoreBridge {
    //! Fills the log sink and then every hook; a second call replaces them all alike.
    static void install();
};

}  // namespace kelvane
