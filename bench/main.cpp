// vardex-bench: the headless driver of the editor's image code.
//
// Results go to standard output; log records and "error: <text>" go to
// standard error. Exit code 0 on success, 1 on any failure.
#include <QCoreApplication>
#include <QRegularExpression>

#include <unistd.h>

#include <cstdio>
#include <exception>

#include "BenchCommand.h"
#include "iso/ImageLibraryLoader.h"
#include "workers/InterruptCleanup.h"

// Declared here and not in BenchCommand.h, as replacing the stream is the driver's job;
// sub-commands just use bench_out().
void set_bench_out(std::FILE* stream);

namespace {

const char* const kUsage =
    "usage: vardex-bench list IMAGE [--tree iso|joliet|rr|udf]\n"
    "       vardex-bench info IMAGE\n"
    "       vardex-bench extract IMAGE OUTDIR [--tree T]\n"
    "       vardex-bench build SRCDIR OUT [--joliet] [--rr] [--udf] [--volume ID] [--publisher ID]\n"
    "       vardex-bench resave IMAGE OUT [--joliet] [--rr] [--udf]";

// Keeps results on standard output and sends everything else printed on it
// (log records) to standard error.
void separate_results_from_log()
{
    // A second descriptor for the original standard output, taken before descriptor 1 is pointed
    // at standard error. If this or fdopen() fails, results stay on stdout together with the log.
    const int results = ::dup(STDOUT_FILENO);
    if (results < 0) return;
    std::FILE* stream = ::fdopen(results, "w");
    if (!stream) return;
    // Static because the stream goes on using the buffer after this function returns. setvbuf()
    // must come before the first output on the stream.
    static char buffer[1 << 16];
    std::setvbuf(stream, buffer, _IOFBF, sizeof buffer);
    // Text still buffered in stdout has to leave before the descriptor changes, or it would end up
    // on standard error.
    std::fflush(stdout);
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
    set_bench_out(stream);
}

const SubCommand& find_sub_command(const QString& name)
{
    for (const SubCommand& command : sub_commands()) {
        if (name == QLatin1String(command.name)) return command;
    }
    throw BenchError(QStringLiteral("unknown sub-command \"%1\"\n%2").arg(name, QString::fromUtf8(kUsage)));
}

// Sorts the words into positionals, values and flags by what the command accepts. An option given
// twice with a value keeps the last one.
BenchArgs parse_arguments(const SubCommand& command, const QStringList& words)
{
    BenchArgs args;
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QString& word = words.at(i);
        // A lone "--" and words with a single dash count as positional arguments.
        if (!word.startsWith(QLatin1String("--")) || word == QLatin1String("--")) {
            args.positional << word;
            continue;
        }
        QString name = word.mid(2);
        std::optional<QString> inline_value;
        // Splits at the first equals sign, so --volume=A=B gives the name "volume" and the value
        // "A=B".
        if (const qsizetype equals = name.indexOf(QLatin1Char('=')); equals >= 0) {
            inline_value = name.mid(equals + 1);
            name = name.left(equals);
        }
        if (command.value_options.contains(name)) {
            // Without an inline value the next word is taken whatever it looks like, even if it
            // begins with two dashes.
            if (inline_value) args.values.insert(name, *inline_value);
            else if (i + 1 < words.size()) args.values.insert(name, words.at(++i));
            else throw BenchError(QStringLiteral("option --%1 needs a value").arg(name));
        } else if (command.flag_options.contains(name) && !inline_value) {
            // A flag written with a value, such as --rr=1, does not get here and is refused below.
            args.flags.insert(name);
        } else {
            throw BenchError(QStringLiteral("%1 does not take the option %2").arg(command.name, word));
        }
    }
    if (args.positional.size() != command.positional_count)
        throw BenchError(QStringLiteral("%1 takes %2 arguments\n%3")
                             .arg(command.name)
                             .arg(command.positional_count)
                             .arg(QString::fromUtf8(kUsage)));
    return args;
}

// "error: <text>" on one line.
void report_error(const QString& text)
{
    QString line = text;
    // Joins lines with a single space, so the usage text stays readable; one_line() would
    // otherwise show each line feed as \x0a.
    line.replace(QRegularExpression(QStringLiteral("\\s*\\n\\s*")), QStringLiteral(" "));
    // Log text waiting in stdout goes out first, which keeps it ahead of the error line when both
    // share standard error.
    std::fflush(stdout);
    std::fprintf(stderr, "error: %s\n", one_line(line.trimmed()).toUtf8().constData());
    std::fflush(stderr);
}

int run(int argc, char** argv)
{
    QStringList words;
    for (int i = 1; i < argc; ++i) words << QString::fromLocal8Bit(argv[i]);
    if (words.isEmpty()) throw BenchError(QString::fromUtf8(kUsage));

    const SubCommand& command = find_sub_command(words.takeFirst());
    // The command line is checked before the library is loaded, so a mistyped option is reported
    // even where the library cannot be found.
    const BenchArgs args = parse_arguments(command, words);

    ImageLibraryLoader::search_path().prepend(ImageLibraryLoader::executable_folder());
    if (!ImageLibraryLoader::load())
        throw BenchError(QStringLiteral("cannot load the image library: ") + ImageLibraryLoader::error_text());

    command.run(args);
    // The stream is fully buffered, so a write error such as a full disk may first show here;
    // checking it keeps the exit code from being 0.
    if (std::fflush(bench_out()) != 0) throw BenchError(QStringLiteral("cannot write the results"));
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    // Comes first so that whatever is printed on standard output from here on, by Qt or the
    // library, already goes to standard error.
    separate_results_from_log();
    interrupt_cleanup::install_handlers();
    QCoreApplication application(argc, argv);
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        // Sends out the results gathered before the failure, ahead of the error line.
        std::fflush(bench_out());
        report_error(QString::fromUtf8(e.what()));
    } catch (...) {
        std::fflush(bench_out());
        report_error(QStringLiteral("unexpected failure"));
    }
    return 1;
}
