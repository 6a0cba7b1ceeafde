#include "doll/joint_state.h"

#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>

namespace quillo {

using nlohmann::json;

bool IsJointStateDatagram(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < size; ++i) {
    if (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\r' || bytes[i] == '\n') continue;
    return bytes[i] == '{';
  }
  return false;
}

bool DecodeJointStateDatagram(const void* data, std::size_t size, std::vector<TJointValue>& out, std::string& why) {
  const auto* text = static_cast<const char*>(data);
  const json message = json::parse(text, text + size, nullptr, false);
  if (message.is_discarded()) {
    why = "a joint-state message that is not JSON";
    return false;
  }
  if (!message.is_object() || !message.contains("name") || !message.contains("position")) {
    why = "a joint-state message needs \"name\" and \"position\"";
    return false;
  }
  const json& names = message["name"];
  const json& positions = message["position"];
  if (!names.is_array() || !positions.is_array() || names.size() != positions.size()) {
    why = "a joint-state message's \"name\" and \"position\" must be lists of one length";
    return false;
  }
  if (names.size() > kMaxJointValues) {
    why = "a joint-state message of more than " + std::to_string(kMaxJointValues) + " joints";
    return false;
  }
  std::vector<TJointValue> values;
  values.reserve(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (!names[i].is_string() || names[i].get_ref<const std::string&>().empty() ||
        names[i].get_ref<const std::string&>().size() > 256) {
      why = "joint " + std::to_string(i) + " of a joint-state message has no name";
      return false;
    }
    if (!positions[i].is_number() || !std::isfinite(positions[i].get<double>()) ||
        std::fabs(positions[i].get<double>()) > 3.0e38) {
      why = "joint \"" + names[i].get<std::string>() + "\": its position is not a finite number";
      return false;
    }
    values.push_back({names[i].get<std::string>(), static_cast<float>(positions[i].get<double>())});
  }
  out.insert(out.end(), std::make_move_iterator(values.begin()), std::make_move_iterator(values.end()));
  return true;
}

std::string EncodeJointStateDatagram(std::span<const TJointValue> values) {
  json message = {{"name", json::array()}, {"position", json::array()}};
  for (const TJointValue& value : values) {
    message["name"].push_back(value.Name);
    message["position"].push_back(value.Value);
  }
  return message.dump();
}

bool ParseJointAssignment(const std::string& text, TJointValue& value) {
  const std::size_t equals = text.rfind('=');
  if (equals == std::string::npos || equals == 0 || equals + 1 == text.size()) return false;
  const std::string number = text.substr(equals + 1);
  char* end = nullptr;
  const double parsed = std::strtod(number.c_str(), &end);
  if (end != number.c_str() + number.size() || !std::isfinite(parsed) || std::fabs(parsed) > 3.0e38) return false;
  value = {text.substr(0, equals), static_cast<float>(parsed)};
  return true;
}

}  // namespace quillo
