// sorvana-analyze: the analysis without a window. Decodes a file as the open command does, runs
// the offline pass on a freshly set-up 44100 Hz state and prints CSV (per hop, or the tempo
// candidates); the live-capture commands come from tools/capture_command.
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "audio/failure_report.h"
#include "engine/analysis_state.h"
#include "engine/current_tuning.h"
#include "engine/offline_pass.h"
#include "engine/pitch_method.h"
#include "engine/settings.h"
#include "files/audio_decoder.h"
#include "files/native_file.h"
#include "files/wav_writer.h"
#include "sorvana_version.h"
#include "tools/analysis_csv.h"
#include "tools/capture_command.h"
#include "tools/console.h"
#include "tools/guide_command.h"
#include "tools/notes_command.h"
#include "tools/onsets_command.h"
#include "tools/practice_command.h"
#include "tools/progress_line.h"

namespace {

constexpr int EXIT_USAGE = 2;
constexpr int EXIT_UNREADABLE = 1;
// The largest level a hop can have (peak to peak of 16-bit samples).
constexpr int32_t THRESHOLD_MAX = 65535;

const char* const USAGE =
    "usage: sorvana-analyze [--method M] [--threshold N] [--reference HZ] [--cents]\n"
    "                       [--tempo] [--wav OUT] FILE\n"
    "       sorvana-analyze [--speed S] [--transpose T] [--from SECONDS] [--to SECONDS]\n"
    "                       --wav OUT FILE\n"
    "       sorvana-analyze --list-devices\n"
    "       sorvana-analyze [--method M] [--threshold N] [--reference HZ] [--cents]\n"
    "                       --capture SECONDS [--device INDEX]\n"
    "       sorvana-analyze --calibrate-latency [--device INDEX]\n"
    "       sorvana-analyze [--method M] [--threshold N] [--notes] [--midi OUT]\n"
    "                       [--musicxml OUT] [--bpm B] [--offset-ms O] [--beats N]\n"
    "                       [--key FIFTHS] [--quantize V] [--bend] FILE\n"
    "       sorvana-analyze --guide-notes GUIDE [--part N]\n"
    "       sorvana-analyze [--method M] [--threshold N] --guide GUIDE [--part N]\n"
    "                       [--reference HZ] [--octave-free] [--usdx LEVEL] FILE\n"
    "\n"
    "  FILE              decode FILE and print hop,time_s,level,pitch_hz,note per hop\n"
    "  --method M        pitch method: default (time_s is the hop's start; the estimate\n"
    "                    describes the 0.19 s that end with the hop) or precise (time_s is\n"
    "                    the middle of the hop, the instant the estimate describes)\n"
    "  --threshold N     level from which a hop gets a pitch estimate, 0 to 65535\n"
    "                    (default 7000)\n"
    "  --threshold auto  the automatic level gate: 6 dB over the input's noise floor,\n"
    "                    never above 7000\n"
    "  --reference HZ    A4 in Hz for the note column, 415 to 466 (default 440)\n"
    "  --cents           add a last column cents: the signed cents of pitch_hz from its\n"
    "                    nearest note, one decimal, empty when there is no note\n"
    "  --tempo           print rank,bpm,offset_ms,magnitude per tempo candidate instead\n"
    "  --wav OUT         also save the decoded recording as a WAV file (not over FILE;\n"
    "                    nothing is saved when the decode fails)\n"
    "  --speed S         practice track: save FILE's audio at S times its speed (0.25 to\n"
    "                    1.5, pitch kept) to the --wav OUT file instead of printing the CSV\n"
    "  --transpose T     practice track: transposed by T semitones (-12 to 12, fractions\n"
    "                    for cents)\n"
    "  --from SECONDS    practice track: the span starting at SECONDS (default 0)\n"
    "  --to SECONDS      practice track: the span ending at SECONDS (default the end)\n"
    "  --list-devices    print the capture and render device lists\n"
    "  --capture SECONDS the same CSV from live input, a row as each hop is decided; 0\n"
    "                    captures until interrupted (Ctrl+C, SIGTERM); a lost device ends\n"
    "                    it with exit code 1, the rows so far printed\n"
    "  --calibrate-latency\n"
    "                    play 8 clicks on the output, find them in capture entry INDEX and\n"
    "                    print round_trip, reported and extra in milliseconds (TAB-separated)\n"
    "  --device INDEX    capture device entry (default 0)\n"
    "  --notes           print onset_s,offset_s,midi,cents per note of FILE instead (the\n"
    "                    precise method unless --method says otherwise)\n"
    "  --midi OUT        write the notes as a Standard MIDI File (type 0, at --bpm)\n"
    "  --musicxml OUT    write the notes as a MusicXML score quantised to the grid\n"
    "  --bpm B           the grid's tempo for --midi and --musicxml (default 120)\n"
    "  --offset-ms O     the grid's first beat line at O ms, -60000/B < O <= 0 (default 0)\n"
    "  --beats N         beats per bar, 1 to 16 (default 4)\n"
    "  --key FIFTHS      key signature, -7 (seven flats) to 7 (seven sharps), default 0\n"
    "  --quantize V      shortest note value of the score: 4, 8, 16 or 32 (default 16)\n"
    "  --bend            the notes' cents as pitch bends in the MIDI file\n"
    "  --guide-notes GUIDE\n"
    "                    print onset_s,offset_s,midi,lyric per note of a guide file (MIDI,\n"
    "                    MusicXML .musicxml/.xml/.mxl, UltraStar .txt)\n"
    "  --guide GUIDE     judge FILE against the guide: one CSV row per note (the guide's 0\n"
    "                    is the file's 0; the precise method unless --method says otherwise)\n"
    "  --part N          the guide's part or track N (from 1; default: the one with the\n"
    "                    most notes)\n"
    "  --octave-free     fold every deviation into +-600 cents (any octave is right)\n"
    "  --usdx LEVEL      print score<TAB>N (0-10000) by the game rule, LEVEL easy, medium\n"
    "                    or hard\n"
    "  --onsets          print time_s,strength,kind per onset of FILE instead (kind: attack\n"
    "                    or pitch, a new note in the pitch track of --method, by default\n"
    "                    precise); with --bpm also grid_s,offset_ms: the nearest grid line\n"
    "                    and the onset's signed distance from it\n"
    "  --subdivision N   grid lines per 4/4 bar for --onsets: 4 (beats), 8 (eighths),\n"
    "                    12 (eighth triplets) or 16 (sixteenths); default 4\n"
    "  --help            show this text\n"
    "  --version         show the version\n";

struct Options {
    int32_t threshold = DEFAULT_VOL_THRESHOLD;
    int32_t threshold_mode = THRESHOLD_FIXED;
    int32_t method = PITCH_METHOD_DEFAULT;
    bool tempo = false;
    bool list_devices = false;
    bool calibrate = false;
    bool capture = false;
    double capture_seconds = 0;
    double offset_ms = 0;
    int32_t device = 0;
    std::string wav_out;
    std::string file;
    bool practice = false;
    bool span = false;
    PracticeOptions track;
    bool method_given = false;
    bool notes = false;
    NotesRequest notes_request;
    double reference_hz = DEFAULT_REFERENCE_HZ;
    bool cents = false;
    bool guide_notes = false;
    GuideCommand guide;
    bool onsets = false;
    bool bpm_given = false;
    bool subdivision_given = false;
    OnsetsRequest onsets_request;
};

// Counted on whichever thread reports: during a capture that may be an audio thread.
std::atomic<unsigned> failures{0};

// Installed as failure_presenter. The count is how run_file and run_live learn that something was
// reported along the way, since a partial decode or a capture that broke off may still have data
// to print.
void present_and_count(const std::string& message) {
    ++failures;
    progress_line_erase_shown(); // the message gets a line of its own
    std::fprintf(stderr, "error: %s\n", message.c_str());
}

void engine_report(uint32_t code, int32_t line) {
    report_failure(code, line);
}

// Accepts the text only when all of it is a number: "12x" stops at the x and an empty text has no
// digits, so both are refused. The range check matters where long is wider than 32 bits. out is
// left alone on failure, so a default survives.
bool parse_int(const char* text, int32_t& out) {
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (errno || end == text || *end || v < INT32_MIN || v > INT32_MAX) return false;
    out = static_cast<int32_t>(v);
    return true;
}

bool parse_double(const char* text, double& out, double lo, double hi) {
    errno = 0;
    char* end = nullptr;
    out = std::strtod(text, &end);
    return !errno && end != text && !*end && out >= lo && out <= hi;
}

bool parse_level(const char* text, UltraStarLevel& out) {
    const std::string name = text;
    if (name == "easy")
        out = UltraStarLevel::EASY;
    else if (name == "medium")
        out = UltraStarLevel::MEDIUM;
    else if (name == "hard")
        out = UltraStarLevel::HARD;
    else
        return false;
    return true;
}

bool parse_method(const char* text, int32_t& out) {
    const std::string name = text;
    if (name == "default")
        out = PITCH_METHOD_DEFAULT;
    else if (name == "precise")
        out = PITCH_METHOD_PRECISE;
    else
        return false;
    return true;
}

// arg may be null, as it is when an option stands last without its value; the colon and the
// argument are then left out. Returns the exit code, so that callers can return the call itself.
int usage_error(const char* what, const char* arg) {
    std::fprintf(stderr, "sorvana-analyze: %s%s%s\n%s", what, arg ? ": " : "", arg ? arg : "",
                 USAGE);
    return EXIT_USAGE;
}

// Returns -1 when parsed, else the exit code (0 for --help).
int parse_options(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        auto needs_value = [&] { return value ? (++i, true) : false; };
        if (arg == "--help" || arg == "-h") {
            std::fputs(USAGE, stdout);
            return 0;
        } else if (arg == "--version") {
            std::fputs("sorvana-analyze " SORVANA_VERSION "\n" SORVANA_LICENSE_NOTICE, stdout);
            return 0;
        } else if (arg == "--tempo") {
            o.tempo = true;
        } else if (arg == "--list-devices") {
            o.list_devices = true;
        } else if (arg == "--calibrate-latency") {
            o.calibrate = true;
        } else if (arg == "--threshold") {
            if (value && std::string(value) == "auto") {
                needs_value();
                o.threshold_mode = THRESHOLD_AUTO;
                o.threshold = DEFAULT_VOL_THRESHOLD;
            } else if (!needs_value() || !parse_int(value, o.threshold) || o.threshold < 0 ||
                       o.threshold > THRESHOLD_MAX) {
                return usage_error("--threshold needs a whole number from 0 to 65535 or auto",
                                   value);
            } else {
                o.threshold_mode = THRESHOLD_FIXED;
            }
        } else if (arg == "--reference") {
            if (!needs_value() ||
                !parse_double(value, o.reference_hz, REFERENCE_HZ_MIN, REFERENCE_HZ_MAX))
                return usage_error("--reference needs A4 in Hz from 415 to 466", value);
        } else if (arg == "--cents") {
            o.cents = true;
        } else if (arg == "--method") {
            if (!needs_value() || !parse_method(value, o.method))
                return usage_error("--method needs default or precise", value);
            o.method_given = true;
        } else if (arg == "--notes") {
            o.notes = o.notes_request.print = true;
        } else if (arg == "--midi" || arg == "--musicxml") {
            if (!needs_value() || !*value) return usage_error("a file name is needed", argv[i - 1]);
            o.notes = true;
            (arg == "--midi" ? o.notes_request.midi : o.notes_request.musicxml) = value;
        } else if (arg == "--bpm") {
            if (!needs_value() || !parse_double(value, o.notes_request.grid.bpm, 1, 400))
                return usage_error("--bpm needs a tempo from 1 to 400", value);
            o.bpm_given = true;
        } else if (arg == "--onsets") {
            o.onsets = true;
        } else if (arg == "--subdivision") {
            int32_t& lines = o.onsets_request.grid.lines_per_bar;
            if (!needs_value() || !parse_int(value, lines) || !rhythm_subdivision_valid(lines))
                return usage_error("--subdivision needs 4, 8, 12 or 16", value);
            o.subdivision_given = true;
        } else if (arg == "--offset-ms") {
            if (!needs_value() || !parse_double(value, o.offset_ms, -60000, 0))
                return usage_error("--offset-ms needs milliseconds of 0 or less", value);
        } else if (arg == "--beats") {
            int32_t& beats = o.notes_request.grid.beats_per_bar;
            if (!needs_value() || !parse_int(value, beats) || beats < 1 || beats > 16)
                return usage_error("--beats needs a number from 1 to 16", value);
        } else if (arg == "--key") {
            int32_t& fifths = o.notes_request.grid.key_fifths;
            if (!needs_value() || !parse_int(value, fifths) || fifths < -7 || fifths > 7)
                return usage_error("--key needs fifths from -7 to 7", value);
        } else if (arg == "--quantize") {
            int32_t v = 0;
            if (!needs_value() || !parse_int(value, v) || (v != 4 && v != 8 && v != 16 && v != 32))
                return usage_error("--quantize needs 4, 8, 16 or 32", value);
            o.notes_request.grid.steps_per_beat = v / 4;
        } else if (arg == "--bend") {
            o.notes_request.midi_options.pitch_bend = true;
        } else if (arg == "--device") {
            if (!needs_value() || !parse_int(value, o.device) || o.device < 0)
                return usage_error("--device needs an index of 0 or more", value);
        } else if (arg == "--capture") {
            o.capture = true;
            if (!needs_value() || !parse_double(value, o.capture_seconds, 0, 86400))
                return usage_error("--capture needs seconds from 0 (until interrupted) to 86400",
                                   value);
        } else if (arg == "--speed") {
            o.practice = true;
            if (!needs_value() ||
                !parse_double(value, o.track.params.speed, STRETCH_SPEED_MIN, STRETCH_SPEED_MAX))
                return usage_error("--speed needs a factor from 0.25 to 1.5", value);
        } else if (arg == "--transpose") {
            o.practice = true;
            if (!needs_value() || !parse_double(value, o.track.params.semitones,
                                                -STRETCH_SEMITONES_MAX, STRETCH_SEMITONES_MAX))
                return usage_error("--transpose needs semitones from -12 to 12", value);
        } else if (arg == "--from") {
            o.span = true;
            if (!needs_value() || !parse_double(value, o.track.from_seconds, 0, 86400))
                return usage_error("--from needs a number of seconds", value);
        } else if (arg == "--to") {
            o.span = true;
            if (!needs_value() || !parse_double(value, o.track.to_seconds, 0, 86400))
                return usage_error("--to needs a number of seconds", value);
        } else if (arg == "--guide" || arg == "--guide-notes") {
            if (!needs_value() || !*value) return usage_error("--guide needs a file name", nullptr);
            o.guide.guide = value;
            o.guide_notes = arg == "--guide-notes";
        } else if (arg == "--part") {
            int32_t part = 0;
            if (!needs_value() || !parse_int(value, part) || part < 1)
                return usage_error("--part needs a number of 1 or more", value);
            o.guide.part = part - 1;
        } else if (arg == "--octave-free") {
            o.guide.score.octave_free = true;
        } else if (arg == "--usdx") {
            if (!needs_value() || !parse_level(value, o.guide.level))
                return usage_error("--usdx needs easy, medium or hard", value);
            o.guide.ultrastar = true;
        } else if (arg == "--wav") {
            if (!needs_value() || !*value) return usage_error("--wav needs a file name", nullptr);
            o.wav_out = value;
        } else if (arg == "--") {
            if (i + 2 != argc || !o.file.empty()) return usage_error("one FILE expected", nullptr);
            o.file = argv[++i];
        } else if (arg.size() > 1 && arg[0] == '-') {
            return usage_error("unknown option", argv[i]);
        } else if (!o.file.empty()) {
            return usage_error("more than one FILE", argv[i]);
        } else {
            o.file = arg;
        }
    }
    if (o.guide_notes) {
        if (!o.file.empty() || o.list_devices || o.capture || o.calibrate)
            return usage_error("--guide-notes goes alone", nullptr);
        return -1;
    }
    const bool guide_options =
        o.guide.part != GUIDE_PICK_PART || o.guide.ultrastar || o.guide.score.octave_free;
    if (o.guide.guide.empty() && guide_options)
        return usage_error("--part, --octave-free and --usdx go with --guide", nullptr);
    if (!o.guide.guide.empty() &&
        (o.file.empty() || o.tempo || !o.wav_out.empty() || o.notes || o.practice))
        return usage_error("--guide needs a FILE (and no --tempo, --wav, --notes or --speed)",
                           nullptr);
    if (!o.guide.guide.empty() && !o.method_given) o.method = PITCH_METHOD_PRECISE;
    const int modes = !o.file.empty() + o.list_devices + o.capture + o.calibrate;
    if (modes != 1)
        return usage_error("give one of FILE, --list-devices, --capture or --calibrate-latency",
                           nullptr);
    if (!o.file.empty() ? false : (o.tempo || !o.wav_out.empty()))
        return usage_error("--tempo and --wav go with a FILE", nullptr);
    if (o.notes && (o.file.empty() || o.tempo))
        return usage_error("--notes, --midi and --musicxml go with a FILE, without --tempo",
                           nullptr);
    ScoreGrid& grid = o.notes_request.grid;
    if (o.offset_ms <= -60000.0 / grid.bpm)
        return usage_error("--offset-ms must lie within one beat before 0", nullptr);
    grid.first_beat_s = o.offset_ms / 1000.0;
    o.notes_request.midi_options.bpm = grid.bpm;
    o.notes_request.midi_options.beats_per_bar = grid.beats_per_bar;
    o.notes_request.midi_options.key_fifths = grid.key_fifths;
    for (const std::string* out : {&o.notes_request.midi, &o.notes_request.musicxml})
        if (!out->empty() && native_same_file(*out, o.file))
            return usage_error("an output file is the input FILE", out->c_str());
    if (o.onsets &&
        (o.file.empty() || o.tempo || o.notes || !o.wav_out.empty() || !o.guide.guide.empty()))
        return usage_error("--onsets goes with a FILE, without --tempo, --notes, --wav or --guide",
                           nullptr);
    if (o.subdivision_given && !(o.onsets && o.bpm_given))
        return usage_error("--subdivision goes with --onsets and --bpm", nullptr);
    o.onsets_request.with_grid = o.bpm_given;
    o.onsets_request.grid.bpm = grid.bpm;
    o.onsets_request.grid.first_line_s = grid.first_beat_s;
    if ((o.notes || o.onsets) && !o.method_given) o.method = PITCH_METHOD_PRECISE;
    if (o.span && !o.practice)
        return usage_error("--from and --to go with --speed or --transpose", nullptr);
    if (o.practice && (o.file.empty() || o.wav_out.empty() || o.tempo || o.notes))
        return usage_error(
            "--speed and --transpose need --wav OUT and a FILE (not --tempo or --notes)", nullptr);
    if (o.practice && o.track.to_seconds >= 0 && o.track.to_seconds <= o.track.from_seconds)
        return usage_error("--to must come after --from", nullptr);
    o.track.wav_out = o.wav_out;
    // Saving over the input would replace it before (or after a partial) decode.
    if (!o.wav_out.empty() && native_same_file(o.wav_out, o.file))
        return usage_error("--wav OUT is the input FILE", o.wav_out.c_str());
    return -1;
}

int run_live(const Options& o) {
    if (o.list_devices) return run_list_devices();
    if (o.calibrate) return run_calibrate_latency(o.device);
    analysis.threshold_mode.store(o.threshold_mode);
    const int code = run_capture_command(o.capture_seconds, o.device, o.threshold);
    // A failure reported during the capture (the server gone, the device lost) makes it a
    // failed capture; the rows printed stay.
    return code == 0 && failures > 0 ? EXIT_UNREADABLE : code;
}

int run_file(const Options& o) {
    AnalysisState& a = analysis;
    analysis_setup(DECODE_RATE); // a zeroed ring: the first windows hold silence before the file
    a.vol_threshold.store(o.threshold);
    a.threshold_mode.store(o.threshold_mode);
    analysis_open_recording();
    ProgressLine line = progress_line_start();
    // Compressed streams decode in segments on every processor the pass may use.
    const uint32_t bytes = decode_audio_file(
        o.file, RECORDING_CAPACITY_MAX,
        [&](double f) {
            progress_line_show(line, "decoding", f);
            return true;
        },
        offline_pass_processors());
    const bool decoded = failures == 0;
    if (!decoded && bytes == 0) {
        progress_line_end(line);
        return EXIT_UNREADABLE;
    }
    if (o.practice) {
        progress_line_end(line);
        if (!decoded) return EXIT_UNREADABLE; // nothing from a partial decode
        return run_practice_command(o.track, bytes / 2);
    }
    if (o.onsets) {
        progress_line_show(line, "analysing", 0.0);
        run_onsets_command(o.onsets_request, bytes / 2);
        progress_line_end(line);
    } else if (o.notes) {
        progress_line_show(line, "analysing", 0.0);
        const int code = run_notes_command(o.notes_request, bytes / 2);
        progress_line_end(line);
        if (code) return code;
    } else if (o.tempo) {
        progress_line_show(line, "analysing", 0.0);
        analysis_scan_recording(bytes / 2);
        progress_line_end(line);
        print_tempo_csv(stdout);
    } else {
        scan_recording_to_csv(stdout, bytes / 2,
                              [&](double f) { progress_line_show(line, "analysing", f); });
        progress_line_end(line);
    }
    // A failed decode saves nothing: the copy would be a partial one.
    if (decoded && !o.wav_out.empty() && !save_recording_to(o.wav_out)) return EXIT_UNREADABLE;
    if (std::fflush(stdout) != 0) return EXIT_UNREADABLE;
    return decoded ? 0 : EXIT_UNREADABLE;
}

} // namespace

int main(int argc, char** argv) {
    console_binary_stdout();
    ConsoleArguments args = console_arguments(argc, argv);
    Options o;
    if (const int code = parse_options(args.argc(), args.argv.data(), o); code >= 0) return code;
    failure_presenter = present_and_count;
    analysis_report = engine_report;
    analysis.pitch_method.store(o.method);
    settings.reference_hz.store(o.reference_hz);
    tuning_update();
    csv_set_cents_column(o.cents);
    if (o.list_devices || o.capture || o.calibrate) return run_live(o);
    if (o.guide_notes) return run_guide_notes(o.guide);
    if (!o.guide.guide.empty()) {
        o.guide.score.tuning = current_tuning();
        const int code = run_guide_score(o.guide, o.file, o.threshold);
        return code == 0 && failures > 0 ? EXIT_UNREADABLE : code;
    }
    return run_file(o);
}
