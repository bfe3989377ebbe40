/*
 * Passes backend errors to the failure reporter and tells a lost connection from other stream
 * failures.
 */
#include "audio/audio_failure.h"

#include "audio/audio_backend.h"
#include "audio/failure_report.h"

void report_audio_failure(int error, int32_t site) {
    report_failure(audio_failure_code(error), site, audio_error_text(error));
}

bool audio_connection_lost(int error) {
    // Either the session's own disconnected fault or a backend error whose failure code means no
    // running server.
    return error == audio_fault_error(AudioFault::disconnected) ||
           audio_failure_code(error) == AUDCLNT_E_SERVICE_NOT_RUNNING;
}
