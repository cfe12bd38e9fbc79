// vardex-bench extract IMAGE OUTDIR [--tree T]: the whole image below OUTDIR,
// through the handler's extraction (OUTDIR is made when missing).
#include "BenchCommand.h"
#include "iso/ISOHandler.h"

void run_extract(const BenchArgs& args)
{
    const std::shared_ptr<ISOHandler> handler = make_handler();
    handler->open_iso(args.positional.at(0));
    if (args.has_value(QStringLiteral("tree"))) handler->use_tree(parse_tree(args.value(QStringLiteral("tree"))));
    handler->extract_files(QStringLiteral("/"), args.positional.at(1));
}
