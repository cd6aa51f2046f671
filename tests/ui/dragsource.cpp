// SPDX-License-Identifier: GPL-3.0-or-later
// A drag source for the tests on a real X server: a small window that, when
// pressed, drags the file named on its command line with the actions Copy
// and Move offered. It reports on standard output, one line each:
//   "ready WINDOW"    shown and ready for the press (WINDOW: its X id)
//   "started"         the drag has begun
//   "status ACCEPTED" a target's answer to a position (1 taken, 0 refused)
//   "result ACTION"   how QDrag::exec ended (0 ignored, 1 copy, 2 move)
//   "finished TAKEN"  the target has dealt with the drop (1 taken, 0 refused)
// It stays until the target has finished with the drop, which reads the
// dragged data from it, and then quits.
#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QDir>
#include <QDrag>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>

namespace {

void Report(const char* format, unsigned long value) {
    std::printf(format, value);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Answers from targets in other processes arrive as XdndStatus messages;
// each one is reported before Qt acts on it.
class StatusWatch : public QAbstractNativeEventFilter {
public:
    explicit StatusWatch(xcb_connection_t* connection) {
        m_status = Atom(connection, "XdndStatus");
        m_finished = Atom(connection, "XdndFinished");
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
            return false;
        const auto* client = static_cast<const xcb_client_message_event_t*>(message);
        if (client->type == m_status)
            Report("status %lu", client->data.data32[1] & 1u);
        if (client->type == m_finished) {
            Report("finished %lu", client->data.data32[1] & 1u);
            QTimer::singleShot(0, qApp, &QApplication::quit);
        }
        return false;
    }

private:
    static xcb_atom_t Atom(xcb_connection_t* connection, const QByteArray& name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, name.size(), name.constData()), nullptr);
        const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return atom;
    }

    xcb_atom_t m_status = XCB_ATOM_NONE;
    xcb_atom_t m_finished = XCB_ATOM_NONE;
};

class Source : public QWidget {
public:
    explicit Source(const QUrl& file) : m_file(file) {
        setWindowTitle(QStringLiteral("drag source"));
        setGeometry(20, 20, 160, 100);
    }

protected:
    void mousePressEvent(QMouseEvent*) override {
        auto* data = new QMimeData;
        data->setUrls({m_file});
        auto* drag = new QDrag(this);
        drag->setMimeData(data);
        Report("started", 0);
        const Qt::DropAction result = drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
        Report("result %lu", static_cast<unsigned long>(result));
    }

private:
    QUrl m_file;
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2 || QGuiApplication::platformName() != QLatin1String("xcb")) {
        std::fprintf(stderr, "usage: dragsource FILE (on an X display)\n");
        return 2;
    }
    auto* x11 = app.nativeInterface<QNativeInterface::QX11Application>();
    StatusWatch watch(x11->connection());
    app.installNativeEventFilter(&watch);

    // The URL carries the name's bytes, percent-encoded, as file managers
    // send them: a name that is not UTF-8 must not pass through a QString.
    const QByteArray path = QFile::encodeName(QDir::currentPath()) + '/';
    const QByteArray name(argv[1]);
    Source source(QUrl::fromEncoded(
        "file://" + (name.startsWith('/') ? name : path + name).toPercentEncoding("/")));
    source.show();
    QTimer::singleShot(
        0, &source, [&source] { Report("ready %lu", static_cast<unsigned long>(source.winId())); });
    return app.exec();
}
