// The pieces every vardex-bench sub-command shares: its parsed command line,
// its output stream and the error that ends it.
#pragma once

#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <memory>
#include <stdexcept>

#include "isolib/isolib.h"

class ISOHandler;

// A failure of a sub-command: printed as "error: <text>", exit code 1.
class BenchError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    explicit BenchError(const QString& text) : std::runtime_error(text.toStdString()) {}
};

// The command line after the sub-command's name: positional arguments in
// order, options anywhere among them ("--name value" or "--name=value" for
// options with a value, "--name" for flags).
struct BenchArgs {
    QStringList positional;
    QMap<QString, QString> values;
    QSet<QString> flags;

    bool flag(const QString& name) const { return flags.contains(name); }
    QString value(const QString& name) const { return values.value(name); }
    bool has_value(const QString& name) const { return values.contains(name); }
};

// Where results go: the process's standard output, kept apart from the log
// records (which the driver sends to standard error).
std::FILE* bench_out();
// One line on the results stream.
void print_line(const QString& line);

// Text that may stand on one output line: control characters escaped.
QString one_line(const QString& text);

// Lines gathered and written to a stream in UTF-8 some thousands at a time,
// the rest when it goes: a listing, or its notes, may hold hundreds of
// thousands, and a stream such as standard error is written as it is given.
class BatchedLines {
public:
    explicit BatchedLines(std::FILE* stream) : stream_(stream) {}
    BatchedLines(const BatchedLines&) = delete;
    BatchedLines& operator=(const BatchedLines&) = delete;
    ~BatchedLines() { write(); }

    // The text of the lines not yet written, to add to; each line ends in a
    // line feed, after which line_ended() is called.
    QString& text() { return lines_; }
    void line_ended()
    {
        if (lines_.size() >= kWrittenAtOnce) write();
    }

private:
    static constexpr qsizetype kWrittenAtOnce = qsizetype(1) << 16;
    void write();

    std::FILE* stream_;
    QString lines_;
};

// One "warning: <text>" line on standard error.
void print_warning(const QString& text);
// A warning line for each entry of the opened image that its listing left
// out, showed under another name or could not read.
void print_image_notes(const ISOHandler& handler);

// A handler bound to the image library like the editor's.
std::shared_ptr<ISOHandler> make_handler();

// The tree named by --tree: "iso", "joliet", "rr" or "udf".
isolib::Tree parse_tree(const QString& name);

// One sub-command: its name, the number of positional arguments it takes,
// the options with a value and the flags it accepts, and what it runs.
struct SubCommand {
    const char* name;
    int positional_count;
    QStringList value_options;
    QStringList flag_options;
    void (*run)(const BenchArgs& args);
};

// Sub-commands, one file each (cmd_<name>.cpp).
void run_list(const BenchArgs& args);
void run_info(const BenchArgs& args);
void run_extract(const BenchArgs& args);
void run_build(const BenchArgs& args);
void run_resave(const BenchArgs& args);

// The dispatch table (dispatch.cpp).
const QList<SubCommand>& sub_commands();
