// Command-line parsing with QCommandLineParser. Usage errors are told on standard error with
// the usage and end the program with 2, before any window or audio connection exists.
#include "app/command_line.h"

#include "app/file_commands.h"
#include "app/guide_commands.h"
#include "app/main_window.h"
#include "sorvana_version.h"

#include <QCommandLineParser>

namespace {

constexpr int EXIT_OK = 0;
constexpr int EXIT_USAGE = 2;

// The parser names the program by the path it was started with (or not at all before the
// application object exists); the usage line names the command.
QString help_text(const QCommandLineParser& parser) {
    // Everything before the first newline is the parser's own usage line; it is swapped for the
    // fixed one, and mid(end) keeps that newline and the option list after it.
    QString text = parser.helpText();
    const qsizetype end = text.indexOf('\n');
    return QStringLiteral("Usage: sorvana [options] [FILE]") + (end < 0 ? "\n" : text.mid(end));
}

// Starts from a fresh CommandLine, so a language or file read before the error is not carried
// along.
CommandLine usage_error(const QCommandLineParser& parser, const QString& reason) {
    CommandLine result;
    result.exit_code = EXIT_USAGE;
    result.err = QStringLiteral("sorvana: %1\n\n%2").arg(reason, help_text(parser));
    return result;
}

} // namespace

CommandLine parse_command_line(const QStringList& args) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Shows the pitch and the rhythm of what the microphone hears; opens FILE when given."));
    const QCommandLineOption help({"h", "help"}, QStringLiteral("Show this text and exit."));
    const QCommandLineOption version({"v", "version"},
                                     QStringLiteral("Show the version and exit."));
    const QCommandLineOption lang(
        "lang",
        QStringLiteral("User-interface language of this run only: ja or en (default: the one "
                       "chosen in the options, else ja)."),
        QStringLiteral("ja|en"));
    const QCommandLineOption guide(
        "guide", QStringLiteral("A guide melody to sing against (MIDI, MusicXML, UltraStar)."),
        QStringLiteral("GUIDE"));
    parser.addOption(help);
    parser.addOption(version);
    parser.addOption(lang);
    parser.addOption(guide);
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("An audio file to open."),
                                 QStringLiteral("[FILE]"));

    if (!parser.parse(args)) return usage_error(parser, parser.errorText());
    CommandLine result;
    // Checked first: a wrong value is a usage error whatever else the line asks for.
    if (parser.isSet(lang)) {
        const QString name = parser.value(lang);
        result.language = language_from_name(name.toStdString());
        if (!result.language)
            return usage_error(parser,
                               QStringLiteral("--lang takes ja or en, not \"%1\"").arg(name));
    }
    if (parser.isSet(help)) {
        result.exit_code = EXIT_OK;
        result.out = help_text(parser);
        return result;
    }
    if (parser.isSet(version)) {
        result.exit_code = EXIT_OK;
        result.out = QStringLiteral("sorvana " SORVANA_VERSION "\n" SORVANA_LICENSE_NOTICE);
        return result;
    }
    const QStringList files = parser.positionalArguments();
    if (files.size() > 1) return usage_error(parser, QStringLiteral("more than one FILE"));
    if (!files.isEmpty()) result.file = files.first();
    if (parser.isSet(guide)) result.guide = parser.value(guide);
    return result;
}

bool apply_command_line(const CommandLine& command_line) {
    if (!command_line.guide.isEmpty()) open_guide_path(command_line.guide, false);
    if (!command_line.file.isEmpty()) open_command_line_file(command_line.file);
    return !(main_window && main_window->closed());
}
