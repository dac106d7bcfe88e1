/*
 * Serves the page over HTTP on threads of its own, apart from the board's. start() binds the
 * socket, builds the Host check from the port it got, sets the routes and only then starts the
 * listening thread. GET /state and /events send finished JSON out of the SnapshotStore; the POST
 * routes turn a form into a step, pass it through the RequestQueue and wait for the answer. The
 * handlers thus never touch the board itself.
 */
#include "serve/http/page_server.h"

#include <httplib.h>
#include <sys/socket.h>

#include <chrono>
#include <exception>

#include "serve/http/host_check.h"
#include "serve/http/json_text.h"
#include "serve/http/page_files.h"
#include "serve/http/page_request.h"
#include "serve/http/worker_pool.h"
#include "wire/wire_protocol.h"

namespace serve::http {

namespace {

// An idle connection holds a thread this long before it is closed; a request must arrive
// whole, and a reply be taken, within the read and write timeouts.
constexpr time_t keep_alive_seconds = 2;
// A connection that has carried this many requests is closed, and the client has to open another.
constexpr std::size_t keep_alive_requests = 100;
constexpr time_t read_timeout_seconds = 5;
constexpr time_t write_timeout_seconds = 5;
// How long a POST waits for the board's answer, and a stream between two of its lines (a
// comment keeps it open and finds a page that has gone).
constexpr std::chrono::milliseconds answer_timeout{30000};
constexpr std::chrono::milliseconds stream_beat{1000};

const char* const text_plain = "text/plain; charset=utf-8";

// Connections that the kernel holds for the server until it accepts them. The library
// listens with room for 5, so that a burst of connections (a page and its files, or a
// thousand opened at once) has the rest wait a second for the kernel's next try.
constexpr int listen_backlog = 512;

void refuse(httplib::Response& response, int status, const std::string& why) {
    response.status = status;
    response.set_content(why + "\n", text_plain);
}

}  // namespace

// The library's server with the room of its listening socket's queue set (listen again
// changes it on Linux).
class PageServer::Server final : public httplib::Server {
public:
    // The library sets svr_sock_ when it binds, so this must come after a successful bind.
    void set_backlog(int backlog) { ::listen(svr_sock_, backlog); }
};

PageServer::PageServer(SnapshotStore& snapshots, RequestQueue& requests, bool wall_clock)
    : snapshots_(snapshots), requests_(requests), wall_clock_(wall_clock) {}

PageServer::~PageServer() { stop(); }

bool PageServer::start(const PageAddress& address, std::string& error) {
    server_ = std::make_unique<Server>();
    // The library owns the pool this returns and deletes it when listening ends.
    server_->new_task_queue = [] { return new WorkerPool(max_connections); };
    server_->set_keep_alive_timeout(keep_alive_seconds);
    server_->set_keep_alive_max_count(keep_alive_requests);
    server_->set_read_timeout(read_timeout_seconds, 0);
    server_->set_write_timeout(write_timeout_seconds, 0);
    // The library itself answers a longer body with 413, before parse_form() gets to measure it.
    server_->set_payload_max_length(max_form_body);
    int port = address.port;
    // Port 0 asks the system for any free port. The result is kept in an int so that -1 can stand
    // for a failed bind.
    if (port == 0) {
        port = server_->bind_to_any_port(address.host);
    } else if (!server_->bind_to_port(address.host, port)) {
        port = -1;
    }
    if (port <= 0) {
        error = "cannot listen for the page at " + address.host + ":" + std::to_string(address.port) +
                " (the port is in use, or not the user's to take)";
        // With no server left, a later stop() has nothing to end here.
        server_.reset();
        return false;
    }
    port_ = static_cast<std::uint16_t>(port);
    server_->set_backlog(listen_backlog);
    // Browsers name the real port in Host, so the check takes port_ and not address.port, which
    // may be 0.
    hosts_ = std::make_unique<HostCheck>(address.host, port_, address.loopback);
    // The library reads its handlers without a lock, so they must all be in place before the
    // thread starts.
    route();
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    return true;
}

void PageServer::stop() {
    // The store and the queue stop first: a stream or a POST waiting on them holds a worker thread
    // and could otherwise delay the join below, a POST by up to 30 s. A second call, as from the
    // destructor, finds no thread to join.
    snapshots_.stop();
    requests_.stop();
    if (server_ != nullptr) server_->stop();
    if (thread_.joinable()) thread_.join();
}

void PageServer::route() {
    Server& server = *server_;
    // These go out with each reply. default-src 'self' also blocks inline scripts and styles, so
    // the page has to load them as files of its own.
    server.set_default_headers({
        {"Cache-Control", "no-store"},
        {"X-Content-Type-Options", "nosniff"},
        {"X-Frame-Options", "DENY"},
        {"Content-Security-Policy", "default-src 'self'; frame-ancestors 'none'"},
    });

    // Before any route: a Host that is not this server's, a change from another site's page,
    // a method the page never uses.
    server.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
        // get_header_value returns the first Host only, so a second one would go unchecked; a
        // request with none fails too.
        if (request.get_header_value_count("Host") != 1 || !hosts_->host_allowed(request.get_header_value("Host"))) {
            refuse(response, 403, "this server answers only requests for its own address");
            return httplib::Server::HandlerResponse::Handled;
        }
        // Clients other than browsers usually send no Origin, and their POST goes on to the
        // routes.
        if (request.method == "POST" && request.has_header("Origin") &&
            !hosts_->origin_allowed(request.get_header_value("Origin"))) {
            refuse(response, 403, "a change to the board from another site's page");
            return httplib::Server::HandlerResponse::Handled;
        }
        // HEAD is let through because the library answers it from the GET routes.
        if (request.method != "GET" && request.method != "HEAD" && request.method != "POST") {
            refuse(response, 405, "the page uses GET and POST only");
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server.set_error_handler([](const httplib::Request&, httplib::Response& response) {
        // The library comes here for replies that refuse() has filled as well; their text is kept.
        if (!response.body.empty()) return;
        const char* what = response.status == 404 ? "no such page" : response.status == 413 ? "the request is too large" : "a bad request";
        response.set_content(std::string(what) + "\n", text_plain);
    });
    server.set_exception_handler([](const httplib::Request&, httplib::Response& response, std::exception_ptr) {
        refuse(response, 500, "the server could not answer this request");
    });

    for (const PageFile& file : page_files()) {
        // file is captured by reference, so the list behind page_files() must outlive the server.
        server.Get(file.route, [&file](const httplib::Request&, httplib::Response& response) {
            response.set_content(std::string(file.body), file.type);
        });
    }

    server.Get("/state", [this](const httplib::Request&, httplib::Response& response) {
        std::string json;
        std::uint64_t number = 0;
        // False until the board's loop has published its first snapshot.
        if (!snapshots_.latest(json, number)) return refuse(response, 503, "the board has not started yet");
        response.set_content(json, "application/json");
    });

    server.Get("/events", [this](const httplib::Request&, httplib::Response& response) {
        // Each open stream holds a worker thread, hence the limit. Counting before testing keeps
        // two pages that arrive together from both taking the last place; the one refused gives
        // its count back.
        if (streams_.fetch_add(1) >= max_streams) {
            streams_.fetch_sub(1);
            return refuse(response, 503, "too many pages are open on this board");
        }
        // Shared because the provider is called again and again and must remember the number it
        // sent last. Snapshots are numbered from 1, so 0 makes a new page get the current one at
        // once.
        auto last = std::make_shared<std::uint64_t>(0);
        // The last argument runs when the library is done with the reply, however the stream
        // ended, and gives the place back.
        response.set_chunked_content_provider(
            "text/event-stream",
            [this, last](std::size_t, httplib::DataSink& sink) {
                std::string json;
                std::uint64_t number = 0;
                if (snapshots_.wait_newer(*last, stream_beat, json, number)) {
                    *last = number;
                    // The JSON holds no raw newline, as append_json_string() escapes them, so a
                    // single data line carries it; the blank line ends the event.
                    const std::string event = "data: " + json + "\n\n";
                    return sink.write(event.data(), event.size());
                }
                // Returning false ends the stream, which lets the worker thread go when the server
                // stops.
                if (snapshots_.stopped()) return false;
                // Browsers ignore an event stream line that starts with a colon.
                const std::string beat = ": still here\n\n";
                return sink.write(beat.data(), beat.size());
            },
            [this](bool) { streams_.fetch_sub(1); });
    });

    // This and post_form are captured by value down to the routes, because route() has returned by
    // the time a request runs them.
    const auto post_step = [this](httplib::Response& response, const std::string& step) {
        RequestQueue::Answer answer;
        switch (requests_.run(step, answer_timeout, answer)) {
            case RequestQueue::Outcome::Answered: break;
            case RequestQueue::Outcome::Full: return refuse(response, 503, "too many requests wait for the board");
            case RequestQueue::Outcome::TimedOut:
                return refuse(response, 504, "the board has not answered within 30 s; the step still runs");
            case RequestQueue::Outcome::Stopped: return refuse(response, 503, "the server is stopping");
        }
        // A refused step is the client's mistake and gets 400. A step that ran and failed is still
        // a 200, with passed false and its log.
        if (answer.status == wire::status_refused) return refuse(response, 400, step + ": " + answer.text);
        std::string json = "{\"step\":";
        append_json_string(json, step);
        json += ",\"passed\":";
        json += answer.status == wire::status_ok ? "true" : "false";
        json += ",\"log\":";
        append_json_string(json, answer.text);
        json += "}";
        response.set_content(json, "application/json");
    };

    // A form's body made into the step it stands for, and run.
    using StepMaker = bool (*)(const std::vector<FormField>&, std::string&, std::string&);
    const auto post_form = [post_step](const httplib::Request& request, httplib::Response& response, StepMaker make) {
        std::vector<FormField> fields;
        std::string step;
        std::string error;
        // make runs only on a form that parsed, and whichever of the two fails has set error.
        if (!parse_form(request.body, fields, error) || !make(fields, step, error)) return refuse(response, 400, error);
        post_step(response, step);
    };

    server.Post("/pin", [post_form](const httplib::Request& request, httplib::Response& response) {
        post_form(request, response, pin_step);
    });
    server.Post("/serial", [post_form](const httplib::Request& request, httplib::Response& response) {
        post_form(request, response, serial_step);
    });
    server.Post("/run", [this, post_form](const httplib::Request& request, httplib::Response& response) {
        // Answered before the form is read, so that this route queues no wait step on a wall-clock
        // board.
        if (wall_clock_) return refuse(response, 409, "the board runs on the wall clock; only a stepped board is run on");
        post_form(request, response, run_step);
    });
}

}  // namespace serve::http
