// vardex-bench extract IMAGE OUTDIR [--tree T] [--progress]: the whole image
// below OUTDIR, extracted as the editor's extract command does it when the
// root is selected: the extract worker on a thread of its own (OUTDIR is made
// when missing). Links and special files are skipped with a warning; a folder
// that could not be read fails the extraction.
#include <QFileInfo>

#include "BenchCommand.h"
#include "SaveReport.h"
#include "iso/ISOHandler.h"
#include "iso/SafeFiles.h"
#include "workers/ExtractRun.h"

void run_extract(const BenchArgs& args)
{
    const QString image = args.positional.at(0);
    const QString target = QFileInfo(args.positional.at(1)).absoluteFilePath();

    const std::shared_ptr<ISOHandler> handler = make_handler();
    QList<ListingRecord> root_entries = handler->open_iso(image).entries;
    if (args.has_value(QStringLiteral("tree"))) {
        handler->use_tree(parse_tree(args.value(QStringLiteral("tree"))));
        root_entries = handler->_get_directory_contents(QStringLiteral("/"));
    }
    print_image_notes(*handler);
    try {
        safe_files::open_folder(target);  // made with the folders above it
    } catch (const std::exception& failure) {
        throw BenchError(QString::fromUtf8(failure.what()));
    }

    const ExtractInfo info =
        whole_image_extract_info(root_entries, target, QFileInfo(image).size(), handler->listing_notes());
    const ExtractOutcome outcome = run_extract_and_wait(handler, info, progress_printer(args.flag(QStringLiteral("progress"))));
    if (!outcome.completed) throw BenchError(outcome.error);
}
