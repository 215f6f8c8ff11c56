#pragma once
// The texts of the confirmation dialog, composed apart from the drawing.
#include <optional>
#include <string>

#include "texts/texts.h"

namespace vkt {

struct DialogView {
  std::string title;
  std::string message;
  std::string confirm_label;
  std::string cancel_label;
};

// The "already exists" text, followed by the found package's name after its label when there
// is one.
std::string confirm_message(const TextTable& texts, const Language& language,
                            const std::optional<std::string>& existing_log);

DialogView make_dialog_view(const TextTable& texts, const Language& language,
                            const std::optional<std::string>& existing_log);

}  // namespace vkt
