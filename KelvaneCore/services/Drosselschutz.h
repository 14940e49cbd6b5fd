// Marks long work the user is waiting for (a model answer, a document being read).
// On Linux this is a registration only: it keeps no inhibitor and blocks neither idle
// nor sleep; keeping the machine awake is the separate "preventSleep" setting.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace kelvane {

struct Drosselschutz {
    class Anmeldung {
    public:
        explicit Anmeldung(std::uint64_t marke) : marke_(marke) {}
        ~Anmeldung() { beenden(); }
        Anmeldung(const Anmeldung&) = delete;
        Anmeldung& operator=(const Anmeldung&) = delete;
        //! Ends the activity if it still runs; a second call does nothing.
        void beenden();
        bool laeuft() const;

    private:
        mutable std::mutex mutex_;
        std::optional<std::uint64_t> marke_;
    };

    //! Begins an activity with the reason; the last reference's release ends it.
    static std::shared_ptr<Anmeldung> beginne(const std::string& grund);

    //! Runs the body inside an activity that ends on both paths.
    template <typename Body>
    static auto waehrend(const std::string& grund, Body body) -> decltype(body()) {
        auto anmeldung = beginne(grund);
        struct Ende {
            Anmeldung& a;
            ~Ende() { a.beenden(); }
        } ende{*anmeldung};
        return body();
    }

    //! How many activities run now (the system shows them; tests read them).
    static int running();
};

}  // namespace kelvane
