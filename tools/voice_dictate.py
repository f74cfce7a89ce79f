#!/usr/bin/env python3
"""Stand-in for the local dictation tool (the "ear" of voice mode).

Real speech recognition is not part of vexadaw; this stand-in speaks the same
files so that the program's voice mode can be used and tested without it.

  voice_dictate.py --serve --dir IPC
      Waits for IPC/voice_req.json ({"raw", "rate", "gen", "beam"}), takes it
      and answers in IPC/voice_res.json ({"gen", "text"} or {"gen", "error"}),
      written whole through a temporary file and a rename. Every request it
      takes is noted in IPC/voice_ear_seen.jsonl (gen, beam, whether it parsed,
      the slice's size and SHA-256). Ends after VEXADAW_STT_IDLE_S seconds
      without a request (default 86400).

  voice_dictate.py --raw SLICE
      Prints a few log lines, then one JSON line {"text"} or {"error"}.

Without a scenario every answer is an error saying no recogniser is
installed. VEXADAW_VOICE_SCENARIO names a JSON file that chooses the answers:
  "text": text for every generation; "texts": {"<gen>": text};
  "errors": {"<gen>": error}; "delay_ms": delay before each answer;
  "delays": {"<gen>": ms}; "silent": true (the server never answers);
  "raw_text", "raw_error": the --raw answer; "raw_garbage": true (no JSON);
  "raw_hang": true (prints its log lines, then never ends).
Standard library only.
"""

import hashlib
import json
import os
import sys
import time

NO_RECOGNISER = "no speech recogniser installed (stand-in ear)"


def scenario():
    path = os.environ.get("VEXADAW_VOICE_SCENARIO", "")
    if not path:
        return {}
    try:
        with open(path, encoding="utf-8") as f:
            data = json.load(f)
        return data if isinstance(data, dict) else {}
    except (OSError, ValueError):
        return {}


def answer_for(gen, sc):
    errors = sc.get("errors", {})
    if str(gen) in errors:
        return {"gen": gen, "error": errors[str(gen)]}
    texts = sc.get("texts", {})
    if str(gen) in texts:
        return {"gen": gen, "text": texts[str(gen)]}
    if "text" in sc:
        return {"gen": gen, "text": sc["text"]}
    return {"gen": gen, "error": NO_RECOGNISER}


def write_whole(path, text):
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(tmp, path)


def slice_facts(path):
    try:
        with open(path, "rb") as f:
            data = f.read()
        return len(data), hashlib.sha256(data).hexdigest()
    except OSError:
        return -1, ""


def serve(folder):
    idle = float(os.environ.get("VEXADAW_STT_IDLE_S", "86400") or 86400)
    req = os.path.join(folder, "voice_req.json")
    res = os.path.join(folder, "voice_res.json")
    seen = os.path.join(folder, "voice_ear_seen.jsonl")
    taken = req + ".taken"
    last = time.time()
    print("[ear] stand-in ear serving", folder, flush=True)
    while time.time() - last < idle:
        try:
            os.replace(req, taken)
        except OSError:
            time.sleep(0.02)
            continue
        last = time.time()
        with open(taken, encoding="utf-8") as f:
            raw_text = f.read()
        os.remove(taken)
        try:
            request = json.loads(raw_text)
            parsed = isinstance(request, dict)
        except ValueError:
            request, parsed = {}, False
        gen = request.get("gen", -1) if parsed else -1
        size, digest = slice_facts(request.get("raw", "")) if parsed else (-1, "")
        with open(seen, "a", encoding="utf-8") as f:
            f.write(json.dumps({"gen": gen, "beam": request.get("beam") if parsed else None,
                                "parsed": parsed, "bytes": size, "sha256": digest}) + "\n")
        sc = scenario()
        if not parsed or sc.get("silent"):
            continue
        delay = sc.get("delays", {}).get(str(gen), sc.get("delay_ms", 0))
        if delay:
            time.sleep(delay / 1000.0)
        write_whole(res, json.dumps(answer_for(gen, sc)))
    print("[ear] idle - ending", flush=True)
    return 0


def raw(path):
    sc = scenario()
    print("loading the recogniser ...", flush=True)
    print("transcribing", path, flush=True)
    if sc.get("raw_hang"):
        while True:
            time.sleep(1)
    if sc.get("raw_garbage"):
        print("nothing to say", flush=True)
        return 0
    if "raw_error" in sc:
        print(json.dumps({"error": sc["raw_error"]}), flush=True)
    elif "raw_text" in sc:
        print(json.dumps({"text": sc["raw_text"]}), flush=True)
    else:
        print(json.dumps({"error": NO_RECOGNISER}), flush=True)
    return 0


def main(argv):
    if len(argv) >= 4 and argv[1] == "--serve" and argv[2] == "--dir":
        return serve(argv[3])
    if len(argv) >= 3 and argv[1] == "--raw":
        return raw(argv[2])
    print("usage: voice_dictate.py --serve --dir IPC | --raw SLICE", file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
