#!/usr/bin/env python3
# Stands in for whisper-server in failure-path tests. Its "model file" is JSON that says how
# to behave: {"exit": N} ends with code N, at once or after "delay" seconds (a slow start);
# "health" is the list of /health statuses to give in turn (the last one repeats);
# "exit_before_health": N ends with code N at the first /health request, which a child process
# answers with 200 once the fake is gone (a stranger's answer on its port); "inference" is
# {"status": N, "body": TEXT}, or "body_file" names a file beside the model whose content is the
# body; with "fit": true the body's word times are squeezed into the 0.4 s that end 0.65 s
# before the end of the submitted audio: the newest stretch a tracker that holds back 0.6 s
# takes, so each answer's words are all new to it. It records its arguments, process id and the last /inference
# request beside itself.
import http.server
import json
import os
import struct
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
        if "exit_before_health" in behaviour:
            parent = os.getpid()
            if os.fork() != 0:
                os._exit(behaviour["exit_before_health"])
            while os.getppid() == parent:
                time.sleep(0.01)
            self.reply(200, "{}")
            self.wfile.flush()
            os._exit(0)
        status = health[min(Handler.health_calls, len(health) - 1)]
        Handler.health_calls += 1
        self.reply(status, "{}")

    def do_POST(self):
        body = self.rfile.read(int(self.headers["Content-Length"]))
        with open(os.path.join(folder, "request.bin"), "wb") as out:
            out.write(self.headers["Content-Type"].encode() + b"\n" + body)
        inference = behaviour.get("inference", {})
        answer = inference.get("body", '{"segments": []}')
        if "body_file" in inference:
            with open(os.path.join(os.path.dirname(options["--model"]), inference["body_file"])) as source:
                answer = source.read()
        if inference.get("fit"):
            answer = fitted(answer, body)
        self.reply(inference.get("status", 200), answer)


def fitted(answer, request):
    """The answer with its word times moved into the newest part of the request's audio."""
    riff = request.find(b"RIFF")
    seconds = struct.unpack_from("<I", request, riff + 40)[0] / 32000.0
    parsed = json.loads(answer)
    words = [word for segment in parsed["segments"] for word in segment["words"]]
    scale = 0.4 / max(word["end"] for word in words)
    for word in words:
        word["start"] = max(seconds - 1.05, 0) + word["start"] * scale
        word["end"] = max(seconds - 1.05, 0) + word["end"] * scale
    return json.dumps(parsed)


http.server.HTTPServer((options["--host"], int(options["--port"])), Handler).serve_forever()
