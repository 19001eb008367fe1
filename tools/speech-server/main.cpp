// whisper-server for Linux: answers the whisper.cpp server protocol (GET /health,
// POST /inference) with pocketsphinx as the recognizer.
//
//   whisper-server --model FILE --host ADDRESS --port N -t N
//
// Its answers carry words in pieces, as whisper.cpp's do; QL_SPEECH_WORD_PIECES=0 in the
// environment makes every entry a whole word (for comparisons).

#include "inference_handler.h"
#include "model_descriptor.h"
#include "recognizer.h"

#include <httplib.h>

#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace {

// An empty model means that none was given, which parseOptions refuses. The thread count sets the
// number of HTTP workers in main.
struct Options {
    std::string model;
    std::string host = "127.0.0.1";
    int port = 8080;
    int threads = 4;
};

// The whole text must be a number: "80x" stops before the end, "+80" and " 80" do not parse, and a
// value too large for int reports an error. Zero and negative numbers are refused as well.
std::optional<int> parsePositive(const std::string& text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value <= 0)
        return std::nullopt;
    return value;
}

std::optional<Options> parseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        // Options come in pairs of name and value, so a lone last argument is an error before its
        // name is even looked at.
        if (i + 1 >= argc) {
            std::cerr << "whisper-server: " << name << " needs a value\n";
            return std::nullopt;
        }
        // Steps over the value, so the loop's own increment lands on the next name.
        const std::string value = argv[++i];
        if (name == "--model" || name == "-m") {
            options.model = value;
        } else if (name == "--host") {
            options.host = value;
        } else if (name == "--port" || name == "-t" || name == "--threads") {
            const auto number = parsePositive(value);
            if (!number || (name == "--port" && *number > 65535)) {
                std::cerr << "whisper-server: invalid value for " << name << ": " << value << "\n";
                return std::nullopt;
            }
            (name == "--port" ? options.port : options.threads) = *number;
        } else {
            std::cerr << "whisper-server: unknown option " << name << "\n";
            return std::nullopt;
        }
    }
    if (options.model.empty()) {
        std::cerr << "usage: whisper-server --model FILE --host ADDRESS --port N -t N\n";
        return std::nullopt;
    }
    return options;
}

WordShape wordShapeFromEnvironment() {
    const char* pieces = std::getenv("QL_SPEECH_WORD_PIECES");
    // Only the exact text "0" selects whole words; an unset variable or another value keeps the
    // pieces.
    return pieces && std::string(pieces) == "0" ? WordShape::wholeWords : WordShape::pieces;
}

} // namespace

int main(int argc, char** argv) {
    const std::optional<Options> options = parseOptions(argc, argv);
    if (!options)
        return 2;

    // Read before the port is taken, so an unreadable descriptor ends the process with 1 at once.
    // Wrong arguments end it with 2.
    ModelDescriptor model;
    try {
        model = readModelDescriptor(options->model);
    } catch (const std::exception& error) {
        std::cerr << "whisper-server: " << error.what() << "\n";
        return 1;
    }

    httplib::Server server;
    // 64 MiB hold about 35 minutes of audio at 32000 bytes a second.
    server.set_payload_max_length(64 * 1024 * 1024);
    // One decoder, one request at a time; the extra workers keep /health answering meanwhile.
    const int workers = std::max(2, options->threads);
    server.new_task_queue = [workers] { return new httplib::ThreadPool(workers); };
    // httplib's default sets SO_REUSEPORT, which would let a second server share a taken port.
    server.set_socket_options([](socket_t socket) {
        // SO_REUSEADDR lets a restarted server bind while connections of the previous one are
        // still in TIME_WAIT.
        const int yes = 1;
        setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    });
    // Binding comes before the slow model load, so a taken port is reported straight away.
    if (!server.bind_to_port(options->host, options->port)) {
        std::cerr << "whisper-server: cannot listen on " << options->host << ":" << options->port
                  << " (address in use or not available)\n";
        return 1;
    }

    const WordShape wordShape = wordShapeFromEnvironment();
    // The handlers and the loader thread share these locals by reference. They stay valid because
    // main leaves only after listening has ended and the loader has been joined.
    std::atomic<bool> ready = false;
    std::mutex decoding;
    std::unique_ptr<Recognizer> recognizer;

    server.Get("/health", [&](const httplib::Request&, httplib::Response& response) {
        if (ready) {
            response.set_content(R"({"status":"ok"})", "application/json");
        } else {
            response.status = 503;
            response.set_content(R"({"status":"loading model"})", "application/json");
        }
    });
    server.Post("/inference", [&](const httplib::Request& request, httplib::Response& response) {
        // Must come before recognizer is used: until ready is true the pointer may be null or in
        // the middle of being assigned.
        if (!ready) {
            response.status = 503;
            response.set_content("model is still loading\n", "text/plain");
            return;
        }
        if (!request.has_file("file")) {
            response.status = 400;
            response.set_content("no \"file\" part in the request\n", "text/plain");
            return;
        }
        const std::string wav = request.get_file_value("file").content;
        // httplib keeps the fields of a multipart form together with its files, so plain text
        // fields are read through the same calls.
        const std::string scriptContext = request.has_file("script_context")
                                              ? request.get_file_value("script_context").content
                                              : std::string();
        const std::string language =
            request.has_file("language") ? request.get_file_value("language").content : std::string("en");
        // Taken once the inputs are copied out and held until the reply is set, so two requests
        // never use the recognizer at the same time.
        std::lock_guard lock(decoding);
        try {
            const InferenceReply reply =
                answerInference(*recognizer, wav, scriptContext, wordShape, language);
            response.status = reply.status;
            response.set_content(reply.body, reply.contentType.c_str());
        } catch (const std::exception& error) {
            // Turns a failure in one decode into a reply for that request, after which the server
            // goes on to the next.
            response.status = 500;
            response.set_content(std::string("decoding failed: ") + error.what() + "\n", "text/plain");
        }
    });

    // Loads on a thread of its own, so that the listener below can already answer /health with 503
    // "loading model".
    std::thread loader([&] {
        try {
            recognizer = std::make_unique<Recognizer>(model);
            // Set only after the assignment. The atomic store publishes the pointer, so a handler
            // that reads true also sees the finished recognizer; with the two lines swapped it
            // could dereference null.
            ready = true;
            std::cerr << "whisper-server: model loaded, listening on " << options->host << ":"
                      << options->port << "\n";
        } catch (const std::exception& error) {
            // Ends the process here: a stop of the listener that came before the listener runs
            // would be lost, and the server would answer 503 for ever.
            std::cerr << "whisper-server: " << error.what() << std::endl;
            // Ends the process without running destructors, which matters while the main thread
            // may be inside the listener using these same objects.
            std::_Exit(1);
        }
    });
    // Blocks for as long as the server runs.
    const bool listened = server.listen_after_bind();
    // A thread destroyed while still joinable would terminate the program, so the loader is joined
    // before either exit code is returned.
    loader.join();
    return listened ? 0 : 1;
}
