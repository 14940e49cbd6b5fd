// The ready-made document templates: five starter templates for business writing and
// five for private letters. Every call builds fresh records with new ids and times;
// nothing is stored here.
#pragma once

#include "KelvaneCore/store/KBDraftRecords.h"

#include <string>
#include <vector>

namespace kelvane {

struct StarterTemplates {
    static KBDocTemplate invoice(const std::string& projectId);
    static KBDocTemplate quote(const std::string& projectId);
    static KBDocTemplate reminder(const std::string& projectId);
    static KBDocTemplate letter(const std::string& projectId);
    static KBDocTemplate blogPost(const std::string& projectId);
    //! Invoice, quote, reminder, letter, blog post.
    static std::vector<KBDocTemplate> all(const std::string& projectId);
};

struct HouseholdTemplates {
    static KBDocTemplate kuendigung(const std::string& projectId);
    static KBDocTemplate widerspruch(const std::string& projectId);
    static KBDocTemplate maengelanzeige(const std::string& projectId);
    static KBDocTemplate schulentschuldigung(const std::string& projectId);
    static KBDocTemplate antrag(const std::string& projectId);
    //! Cancellation, objection, defect report, note for school, application.
    static std::vector<KBDocTemplate> alle(const std::string& projectId);
    //! The five starter templates, then the five household ones (positions 0 to 9).
    static std::vector<KBDocTemplate> angebot(const std::string& projectId);
};

}  // namespace kelvane
