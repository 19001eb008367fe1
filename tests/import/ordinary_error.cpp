/*
 * Sorts a call's outcome by its catch clauses; an exception matching neither passes on to the
 * caller.
 */
#include "ordinary_error.h"

#include "import/import_result.h"

#include <exception>

bool raisesOrdinaryError(const std::function<void()>& call) {
    try {
        call();
    } catch (const ImportException&) {
        return false;
    } catch (const std::exception&) {
        return true;
    }
    return false;
}
