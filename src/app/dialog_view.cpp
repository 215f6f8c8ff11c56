/*
 * Composes the confirmation dialog's texts from the text table; `make_dialog_view` looks up the
 * title and button labels itself and leaves the message to `confirm_message`.
 */
#include "app/dialog_view.h"

namespace vkt {

std::string confirm_message(const TextTable& texts, const Language& language,
                            const std::optional<std::string>& existing_log) {
  std::string message = lookup(texts, language, TextKey::existing_log_found);
  // The blank line sets the name apart from the question. The test is for presence, so a present
  // but empty name would still add the label.
  if (existing_log) message += "\n\n" + lookup(texts, language, TextKey::found_package) + " " + *existing_log;
  return message;
}

DialogView make_dialog_view(const TextTable& texts, const Language& language,
                            const std::optional<std::string>& existing_log) {
  return DialogView{
      .title = lookup(texts, language, TextKey::confirm_collection),
      .message = confirm_message(texts, language, existing_log),
      .confirm_label = lookup(texts, language, TextKey::yes),
      .cancel_label = lookup(texts, language, TextKey::no),
  };
}

}  // namespace vkt
