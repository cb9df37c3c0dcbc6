"""An SPDX document as the SPDX project's own tools read it:

    validate-spdx.py DOCUMENT      (with spdx-tools on the path)

parses the JSON with spdx-tools' parser and validates the whole document
with its validator; prints each message and exits 1 where there is any.
"""
import sys

from spdx_tools.spdx.parser.error import SPDXParsingError
from spdx_tools.spdx.parser.json import json_parser
from spdx_tools.spdx.validation.document_validator import validate_full_spdx_document

try:
    document = json_parser.parse_from_file(sys.argv[1])
except SPDXParsingError as e:
    for message in e.get_messages():
        print(f"spdx-tools: cannot parse: {message}")
    sys.exit(1)
messages = validate_full_spdx_document(document)
for m in messages:
    print(f"spdx-tools: {m.validation_message}")
sys.exit(1 if messages else 0)
