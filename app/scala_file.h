#pragma once
// A Scala scale read from its file for the tuning: at most SCALA_MAX_BYTES of a regular file,
// parsed strictly (files/scala_scale.h).
#include "engine/tuning.h"

#include <QString>
#include <optional>

// The scale in the file at path, or nothing with the reason in *error (translated where the
// file could not be read; the parser's own reason otherwise).
std::optional<Temperament> read_scala_file(const QString& path, QString* error);

// Sets the tuning's Scala scale from scala_file_path (app/settings_store.h); false (and
// settings.temperament back to equal) when it cannot be read.
bool load_scala_temperament();
