// At the start of the program, each question answered with "Later" at an earlier start is
// asked again over the window, as its page asked it, when there are still documents to read.
#pragma once

class QWidget;

namespace kelvane {

class KnowledgeBaseManager;
class SettingsStore;

void askLaterQuestionsAgain(QWidget* window, SettingsStore& settings, KnowledgeBaseManager& manager);

}  // namespace kelvane
