#!/usr/bin/env python3
"""The baseline of the sync workload: the same change list written with json.dumps (in the
layout of the library's request bodies: three-space indent, " : " separators, sorted keys),
sent by the curl command line to the same server, and the answer read back with json.loads.

    sync_peer.py URL CHANGES EVENTS WORKDIR

CHANGES local changes are sent; exit status 0 when the answer is the expected one (result code
0 and EVENTS drive events).
"""
import json
import subprocess
import sys
import time


def change(i):
    # The same changes the library side builds (see side_by_side.cpp, syncRequest).
    return {
        "eventId": "e%d" % i,
        "fileId": "F%d" % (1000000 + i),
        "parentId": "F1",
        "name": "document %d.docx" % i,
        "fileType": "FILE",
        "path": "/Documents/document %d.docx" % i,
        "eventType": "UPDATE",
        "md5": "%032x" % (i * 2654435761),
        "lastRevision": str(100 + i),
        "lastModified": str(1765000000000 + i),
        "size": str(1000 + i),
        "modified": "true",
        "recursive": "false",
    }


def main():
    url, count, events, workdir = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
    body = {
        "date": time.strftime("%Y-%m-%d"),
        "driveId": "D1",
        "revision": "41",
        "eventList": [change(i) for i in range(count)],
    }
    request_path = workdir + "/sync_peer_request.json"
    answer_path = workdir + "/sync_peer_answer.json"
    with open(request_path, "w") as f:
        f.write(json.dumps(body, indent=3, separators=(",", " : "), sort_keys=True) + "\n")
    subprocess.run(["curl", "-s", "-f", "--data-binary", "@" + request_path, "-H",
                    "Content-Type: application/json", "-o", answer_path, url], check=True)
    with open(answer_path, "rb") as f:
        answer = json.loads(f.read())
    if answer.get("resultCode") != 0 or len(answer.get("eventList", [])) != events:
        print("unexpected answer", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
