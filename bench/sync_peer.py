#!/usr/bin/env python3
"""The baseline of the sync workload: the same change list made into objects and written with
json.dumps (the C encoder: no indent), padded with spaces to exactly the size of the library's
request body (the same bytes go up), sent with http.client from this process (no child), and the
answer read back into objects with json.loads.

    sync_peer.py URL CHANGES EVENTS BODY_BYTES_FILE

BODY_BYTES_FILE holds the size of the library's body for CHANGES changes (measured by the
benchmark before the first run). Exit status 0 when the answer is the expected one (result code
0 and EVENTS drive events).
"""
import http.client
import json
import sys
import time
import urllib.parse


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
    url, count, events, size_file = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
    with open(size_file) as f:
        target = int(f.read().strip())
    body = {
        "date": time.strftime("%Y-%m-%d"),
        "driveId": "D1",
        "revision": "41",
        "eventList": [change(i) for i in range(count)],
    }
    data = json.dumps(body, separators=(",", " : "), sort_keys=True).encode()
    if len(data) > target:
        print("body of %d bytes, more than the library's %d" % (len(data), target), file=sys.stderr)
        return 1
    data += b" " * (target - len(data))
    parts = urllib.parse.urlsplit(url)
    connection = http.client.HTTPConnection(parts.hostname, parts.port)
    connection.request("POST", parts.path, body=data, headers={"Content-Type": "application/json"})
    response = connection.getresponse()
    raw = response.read()
    connection.close()
    if response.status != 200:
        print("status %d" % response.status, file=sys.stderr)
        return 1
    answer = json.loads(raw)
    if answer.get("resultCode") != 0 or len(answer.get("eventList", [])) != events:
        print("unexpected answer", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
