#!/usr/bin/env python3
"""strict_multipart.py URL USER PASSWORD PARTS: reads a multipart stream until
PARTS parts have begun, closes the last complete part, and parses it with
Python's email package, which follows RFC 2046 to the letter (the delimiter is
"--" + the boundary parameter). Prints the number of JPEG parts it found."""
import email.parser
import email.policy
import sys
import urllib.parse
import urllib.request

url, user, password, want = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
# urllib takes no credentials inside the address.
parts = urllib.parse.urlsplit(url)
url = urllib.parse.urlunsplit(parts._replace(netloc=parts.hostname + ":" + str(parts.port)))
manager = urllib.request.HTTPPasswordMgrWithDefaultRealm()
manager.add_password(None, url, user, password)
opener = urllib.request.build_opener(urllib.request.HTTPBasicAuthHandler(manager))
with opener.open(url, timeout=30) as answer:
    content_type = answer.headers["Content-Type"]
    boundary = answer.headers.get_param("boundary")
    delimiter = b"--" + boundary.encode()
    body = b""
    while body.count(delimiter) <= want:
        chunk = answer.read1(65536)
        if not chunk:
            break
        body += chunk
# Up to the last delimiter: every part before it is whole; then the close.
body = body[: body.rfind(b"\r\n" + delimiter)] + b"\r\n" + delimiter + b"--\r\n"
message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
    b"Content-Type: " + content_type.encode() + b"\r\n\r\n" + body)
parts = [p for p in message.iter_parts()
         if p.get_content_type() == "image/jpeg"
         and p.get_payload(decode=True).startswith(b"\xff\xd8")
         and p.get_payload(decode=True).endswith(b"\xff\xd9")]
print(len(parts))
