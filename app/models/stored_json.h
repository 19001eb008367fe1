#pragma once

#include "common/file_saver.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// A store's file as the store starts: what a killed write left beside it is removed first, then
// the file is read and parsed. Neither a document nor a fault when there is no file.
struct StoredJson {
    std::optional<nlohmann::ordered_json> json;
    std::optional<FileSaver::LoadFault> fault;
};

// Safe to call from any thread.
StoredJson readStoredJson(const QString& path);
