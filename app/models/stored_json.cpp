/*
 * Turns a store's file into a parsed document or a load fault, so that a bad file reaches the
 * caller as a value and not as an exception.
 */
#include "stored_json.h"

StoredJson readStoredJson(const QString& path) {
    removeStaleTemporaryFiles(path);
    const StoredFile file = readStoredFile(path);
    if (!file.exists)
        return {};
    if (!file.readable)
        return {std::nullopt, FileSaver::LoadFault::unreadable};
    try {
        // An existing but empty file is not valid JSON, so it throws here and counts as damaged.
        return {nlohmann::ordered_json::parse(file.bytes.begin(), file.bytes.end()), std::nullopt};
    } catch (const std::exception&) {
        return {std::nullopt, FileSaver::LoadFault::damaged};
    }
}
