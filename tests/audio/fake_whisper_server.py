#!/usr/bin/env python3
# Stands in for whisper-server in failure-path tests. Its "model file" is JSON that says how
# to behave: {"exit": N} ends with code N, at once or after "delay" seconds (a slow start);
# "health" is the list of /health statuses to give in turn (the last one repeats);
# "exit_after_health": N ends with code N right after the first /health answer; "inference" is
# {"status": N, "body": TEXT}, or "body_file" names a file beside the model whose content is the
# body. It records its arguments, process id and the last /inference request beside itself.
import http.server
import json
import os
import sys
import time

args = sys.argv[1:]
options = dict(zip(args[::2], args[1::2]))
folder = os.path.dirname(os.path.abspath(sys.argv[0]))
with open(options["--model"]) as model:
    behaviour = json.load(model)
with open(os.path.join(folder, "argv.json"), "w") as out:
    json.dump(args, out)
with open(os.path.join(folder, "pid"), "w") as out:
    out.write(str(os.getpid()))
if "exit" in behaviour:
    time.sleep(behaviour.get("delay", 0))
    sys.exit(behaviour["exit"])
health = behaviour.get("health", [200])


class Handler(http.server.BaseHTTPRequestHandler):
    health_calls = 0

    def log_message(self, *args):
        pass

    def reply(self, status, body):
        data = body.encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        status = health[min(Handler.health_calls, len(health) - 1)]
        Handler.health_calls += 1
        self.reply(status, "{}")
        if "exit_after_health" in behaviour:
            self.wfile.flush()
            os._exit(behaviour["exit_after_health"])

    def do_POST(self):
        body = self.rfile.read(int(self.headers["Content-Length"]))
        with open(os.path.join(folder, "request.bin"), "wb") as out:
            out.write(self.headers["Content-Type"].encode() + b"\n" + body)
        inference = behaviour.get("inference", {})
        answer = inference.get("body", '{"segments": []}')
        if "body_file" in inference:
            with open(os.path.join(os.path.dirname(options["--model"]), inference["body_file"])) as body:
                answer = body.read()
        self.reply(inference.get("status", 200), answer)


http.server.HTTPServer((options["--host"], int(options["--port"])), Handler).serve_forever()
