#!/usr/bin/env python3
"""The demo's summary: the program's tour summary (its last JSON line) joined with what the reference
service saw, from its event log. Prints one JSON line:
  {"steps", "steps_passed", "snapshots", "failure", "service": {
     "commands": {first word: count}, "messages": {client message kind: count}, "key_events",
     "ad_metrics", "log_requests", "stop_fetched", "account_matched"}}
The service log's texts are counted, never copied: the stop address and what was typed stay out.

Usage: tour_summary.py EVENTS.jsonl SERVICE.log
"""

import collections
import json
import sys


def last_summary(path):
    summary = None
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            try:
                record = json.loads(line)
            except ValueError:
                continue
            if isinstance(record, dict) and record.get("event") == "summary":
                summary = record
    return summary


def service_view(path):
    commands = collections.Counter()
    messages = collections.Counter()
    ad_metrics = log_requests = 0
    stop_fetched = False
    account_matched = None
    try:
        f = open(path, encoding="utf-8", errors="replace")
    except OSError:
        return None
    with f:
        for line in f:
            try:
                event = json.loads(line)
            except ValueError:
                continue
            kind = event.get("event")
            if kind == "message":
                messages[event.get("type", "?")] += 1
                if event.get("type") == "c":
                    commands[event.get("text", "").partition(" ")[0]] += 1
            elif kind == "ad_metric":
                ad_metrics += 1
            elif kind == "write_log":
                log_requests += 1
            elif kind == "stop_address":
                stop_fetched = True
            elif kind == "stop":
                account_matched = bool(event.get("match"))
    return {"commands": dict(sorted(commands.items())), "messages": dict(sorted(messages.items())),
            "key_events": messages.get("k", 0), "ad_metrics": ad_metrics, "log_requests": log_requests,
            "stop_fetched": stop_fetched, "account_matched": account_matched}


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    summary = last_summary(sys.argv[1])
    result = {"steps": None, "steps_passed": None, "snapshots": [], "failure": "the program wrote no summary"}
    if summary is not None:
        result = {key: summary.get(key) for key in ("steps", "steps_passed", "snapshots", "failure", "interrupted")}
    result["service"] = service_view(sys.argv[2])
    print(json.dumps(result, sort_keys=True))
    return 0


if __name__ == "__main__":
    sys.exit(main())
