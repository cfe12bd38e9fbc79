// vardex-bench info IMAGE: the volume information, one key=value per line,
// and the trees the image carries.
#include <QVariant>

#include "BenchCommand.h"
#include "iso/ISOHandler.h"
#include "iso/ImageNotes.h"

void run_info(const BenchArgs& args)
{
    const std::shared_ptr<ISOHandler> handler = make_handler();
    handler->open_iso(args.positional.at(0));
    // What the trees line cannot tell: a tree damaged, or one that may be there unseen.
    for (const ImageNote& note : handler->listing_notes())
        if (note.kind == ImageNote::Kind::damaged_tree) print_warning(image_notes::line_of(note));

    const QVariantMap info = handler->get_iso_info().to_map();
    for (const QString& key : IsoInfoRecord::keys()) {
        const QVariant value = info.value(key);
        const QString text = value.typeId() == QMetaType::Bool ? (value.toBool() ? QStringLiteral("true")
                                                                                  : QStringLiteral("false"))
                                                                : value.toString();
        print_line(key + QLatin1Char('=') + one_line(text));
    }

    QStringList trees;
    if (handler->iso->has_iso9660()) trees << QStringLiteral("iso9660");
    if (handler->iso->has_joliet()) trees << QStringLiteral("joliet");
    if (handler->iso->has_rock_ridge()) trees << QStringLiteral("rr");
    if (handler->iso->has_udf()) trees << QStringLiteral("udf");
    print_line(QStringLiteral("trees=") + trees.join(QLatin1Char(',')));
}
