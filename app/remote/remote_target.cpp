#include "remote_target.h"

nlohmann::ordered_json RemoteSnapshot::toJson() const {
    nlohmann::ordered_json lineArray = nlohmann::ordered_json::array();
    for (const QString& line : lines)
        lineArray.push_back(line.toStdString());
    const auto optionalNumber = [](const auto& value) {
        return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json();
    };
    return {{"prompting", prompting},
            {"title", title.toStdString()},
            {"state", state.toStdString()},
            {"fontSize", fontSize},
            {"spokenLine", spokenLine},
            {"lines", std::move(lineArray)},
            {"elapsedMs", elapsedMs},
            {"remainingMs", optionalNumber(remainingMs)},
            {"wordsPerMinute", optionalNumber(wordsPerMinute)},
            {"progress", progress},
            {"steadyWpm", optionalNumber(steadyWpm)}};
}
