/*
 * Builds the whole about dialog in its constructor; afterwards it only reacts to clicks on the
 * link and on the two buttons. Text that is merely shown goes through plain_label, so markup in it
 * is never interpreted, and the link label alone is rich text. A clicked link comes back to the
 * dialog, which passes it to the desktop only if is_web_link accepts it. A failure to open the
 * help window ends in the log and a warning, and the dialog stays usable.
 */
#include "ui/AboutWindow.h"

#include "app/Logger.h"
#include "app/Predefined.h"
#include "ui/Dialogs.h"
#include "ui/HelpWindow.h"
#include "ui/LinkPolicy.h"

#include <QDesktopServices>
#include <QFont>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QUrlQuery>
#include <QVBoxLayout>

#include <exception>

namespace {

Logger& logger()
{
    // Looked up on the first call only; the kept reference relies on the logger living as long as
    // the program uses it.
    static Logger& named = get_logger("AboutWindow");
    return named;
}

QLabel* plain_label(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

}  // namespace

QUrl AboutWindow::website_link()
{
    QUrl url(Predefined::WEBSITE);
    QUrlQuery query;
    query.addQueryItem("source", "app");
    query.addQueryItem("version", Predefined::VERSION);
    // Replaces any query WEBSITE already has, so the query is exactly source=app&version= followed
    // by the version.
    url.setQuery(query);
    return url;
}

AboutWindow::AboutWindow(QWidget* parent) : QDialog(parent)
{
    setWindowTitle("About Tolvan ZOR Uzoror");
    setFixedSize(500, 260);
    setWindowModality(Qt::WindowModal);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    auto* main_layout = new QVBoxLayout(this);
    main_layout->setContentsMargins(10, 10, 10, 10);

    auto* top_grid = new QGridLayout;
    top_grid->setContentsMargins(0, 0, 0, 0);
    top_grid->setHorizontalSpacing(10);

    auto* icon_label = new QLabel(this);
    icon_label->setPixmap(QIcon(":/icons/main_icon").pixmap(64, 64));
    // The pixmap can come out smaller than asked for; the fixed size keeps the column at 64 pixels
    // regardless.
    icon_label->setFixedSize(64, 64);
    // Spans both rows, so that the title and the description stack beside the icon.
    top_grid->addWidget(icon_label, 0, 0, 2, 1);

    auto* title_label = plain_label("Professional ISO Image Creation and Editing Tool", this);
    QFont title_font;
    title_font.setBold(true);
    title_font.setPointSize(10);
    title_label->setFont(title_font);
    title_label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    top_grid->addWidget(title_label, 0, 1);

    auto* desc_label = plain_label(
        "Tolvan ZOR Uzoror provides comprehensive support for multiple ISO standards, ensuring maximum "
        "compatibility and flexibility for both personal and enterprise use. \n",
        this);
    desc_label->setWordWrap(true);
    desc_label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    top_grid->addWidget(desc_label, 1, 1);
    top_grid->setColumnStretch(1, 1);
    main_layout->addLayout(top_grid);

    auto* separator = new QFrame(this);
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Sunken);
    main_layout->addWidget(separator);

    main_layout->addWidget(plain_label("Version: " + Predefined::VERSION, this));

    // The link is ours to build: an encoded address and an escaped caption,
    // and only a web address is ever handed to the desktop.
    auto* link_label = new QLabel(this);
    link_label->setTextFormat(Qt::RichText);
    // Escaping turns the & between the two query items into &amp;, which the rich text parser
    // turns back, so linkActivated delivers the address as it was encoded.
    link_label->setText("<br><a href=\"" + website_link().toString(QUrl::FullyEncoded).toHtmlEscaped() + "\">" +
                        Predefined::WEBSITE.toHtmlEscaped() + "</a>");
    // With this set to true the label would open links itself and never emit linkActivated, which
    // would bypass the check below.
    link_label->setOpenExternalLinks(false);
    link_label->setTextInteractionFlags(Qt::TextBrowserInteraction);
    connect(link_label, &QLabel::linkActivated, this, [](const QString& link) {
        // Strict parsing makes a malformed address an invalid, empty URL instead of repairing it.
        const QUrl url(link, QUrl::StrictMode);
        if (is_web_link(url)) QDesktopServices::openUrl(url);
    });
    auto* link_layout = new QVBoxLayout;
    link_layout->addWidget(link_label);
    main_layout->addLayout(link_layout);

    main_layout->addWidget(plain_label(Predefined::COPYRIGHT, this));
    // Takes up the spare height of the fixed-size window, which keeps the buttons at its lower
    // edge.
    main_layout->addStretch();

    auto* button_layout = new QHBoxLayout;
    manual_button = new QPushButton("Open Manual", this);
    close_button = new QPushButton("Close", this);
    button_layout->addWidget(manual_button);
    button_layout->addStretch();
    button_layout->addWidget(close_button);
    main_layout->addLayout(button_layout);

    connect(manual_button, &QPushButton::clicked, this, &AboutWindow::open_manual);
    connect(close_button, &QPushButton::clicked, this, &QDialog::accept);
}

void AboutWindow::open_manual()
{
    // Runs as a slot, and an exception must not travel through Qt's event loop, so it is caught
    // here.
    try {
        HelpWindow::get_instance(this)->show();
    } catch (const std::exception& error) {
        const QString text = "Open Manual failed: " + QString::fromUtf8(error.what());
        logger().error(text);
        Dialogs::warning(this, "Warning", text);
    }
}
