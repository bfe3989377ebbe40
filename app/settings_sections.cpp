// The settings dialog's sections in the order the dialog builds them.
#include "app/settings_sections.h"

namespace {

constexpr SettingsSection SECTIONS[] = {
    add_io_section,
    add_tuning_section,
    add_drone_section,
    add_rhythm_section,
};

} // namespace

std::span<const SettingsSection> settings_sections() {
    return SECTIONS;
}
