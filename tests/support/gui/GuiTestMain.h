// What every widget test runs under: a window asking for a view nobody registered fails the
// running test rather than quietly showing the neutral view, and so does an exception a handler
// lets out, which the program's guard catches.
#pragma once

#include <QString>

class QAction;

#include <functional>

namespace kelvane::testing {

//! Chooses a menu entry as a click does. Its work runs once the click is over; it has run when
//! this returns.
void choose(QAction* action);

//! The default: a view asked for but not registered is a failure of the running test.
void failOnMissingViews();

//! For a test about the neutral view itself: while it lives, unregistered names go to
//! `report` instead of failing; the default comes back when it ends.
class ExpectMissingViews {
public:
    explicit ExpectMissingViews(std::function<void(const QString& name)> report = {});
    ~ExpectMissingViews();
    ExpectMissingViews(const ExpectMissingViews&) = delete;
    ExpectMissingViews& operator=(const ExpectMissingViews&) = delete;
};

//! For a test of what happens when a handler lets an exception out: while it lives, such an
//! exception is no failure of the running test (the program's guard still logs it and shows its
//! alert); outside one, it is.
class ExpectEscapedExceptions {
public:
    ExpectEscapedExceptions();
    ~ExpectEscapedExceptions();
    ExpectEscapedExceptions(const ExpectEscapedExceptions&) = delete;
    ExpectEscapedExceptions& operator=(const ExpectEscapedExceptions&) = delete;
};

//! For a whole test program whose windows host areas that other libraries build and the
//! program registers (the chat area, the dashboard, processing …): the neutral view stands in
//! for them in every test. The program's own start-up test checks that each one is registered.
//! Defined once, at namespace scope, in one file of such a program.
struct NeutralViewsInThisProgram {
    NeutralViewsInThisProgram();
};

}  // namespace kelvane::testing
