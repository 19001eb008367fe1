// Saves the scripts file given as the first argument again and again, as fast as it can,
// starting each save without waiting for the last. The kill test stops it at random moments.
#include "common/async.h"
#include "models/script.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

namespace {
QCoro::Task<> saveForever(QString path) {
    auto store = co_await ScriptStore::load(path);
    ScriptPtr script = co_await store->add("pasted", "first", "Loop");
    std::printf("ready\n");
    std::fflush(stdout);
    for (int round = 0;; ++round) {
        script->text = QString("round %1 ").arg(round) + QString("word ").repeated(2000 + round % 500);
        startDetached(store->save());
        co_await store->add("pasted", QString("text %1").arg(round), QString("Script %1").arg(round));
    }
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    startDetached(saveForever(QString::fromLocal8Bit(argv[1])));
    return app.exec();
}
