#include "remote_target.h"

nlohmann::ordered_json RemoteSnapshot::toJson() const {
    nlohmann::ordered_json lineArray = nlohmann::ordered_json::array();
    for (const QString& line : lines)
        lineArray.push_back(line.toStdString());
    return {{"prompting", prompting}, {"title", title.toStdString()}, {"state", state.toStdString()},
            {"fontSize", fontSize},   {"spokenLine", spokenLine},     {"lines", std::move(lineArray)}};
}
