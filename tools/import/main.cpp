// Imports one file or web address as the library would and prints the result as one JSON object
// {"title", "source", "text"} (exit 0), the import failure's sentence (exit 2), or any other
// error (exit 3).

#include "common/unhandled.h"
#include "import/importers.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <cstdio>

namespace {

QCoro::Task<ImportResult> importArgument(QString argument) {
    // Whatever is not an existing file counts as an address, so a mistyped path ends up in
    // importUrl.
    if (!QFileInfo(argument).isFile()) {
        auto fetching = importUrl(argument);
        ImportResult fetched = co_await std::move(fetching);
        co_return fetched;
    }
    auto converting = importFileAt(argument);
    ImportResult converted = co_await std::move(converting);
    co_return converted;
}

// Takes the argument by value so that the coroutine keeps its own copy while suspended. Failures
// are turned into an exit code here, because the event loop in main goes on until exit is called.
QCoro::Task<> run(QString argument) {
    int code = 0;
    try {
        auto importing = importArgument(argument);
        const ImportResult result = co_await std::move(importing);
        const nlohmann::ordered_json json{{"title", result.title.toStdString()},
                                          {"source", result.source.toStdString()},
                                          {"text", result.text.toStdString()}};
        std::puts(json.dump().c_str());
    } catch (const ImportException& failure) {
        // Goes to standard output like the JSON, so a caller tells them apart by the exit code.
        std::puts(failure.message().toStdString().c_str());
        code = 2;
    } catch (...) {
        std::puts(unhandled::describe(std::current_exception()).toStdString().c_str());
        code = 3;
    }
    QCoreApplication::exit(code);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fputs("usage: quillory-import FILE-or-URL\n", stderr);
        return 3;
    }
    const QString argument = QString::fromLocal8Bit(argv[1]);
    // Starts the import from within the event loop. An import that finished before exec() would
    // call exit() with no loop running, and the program would then wait for ever.
    QTimer::singleShot(0, &app, [argument] { run(argument); });
    return app.exec();
}
