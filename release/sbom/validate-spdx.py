"""An SPDX document as the SPDX project's own tools read it:

    python3 -I validate-spdx.py SITE DOCUMENT

with spdx-tools' wheels unpacked in SITE, parses the JSON with spdx-tools'
parser and validates the whole document with its validator; prints each
message, one a line beginning "spdx-tools: ", and exits 1 where there is
any. A document that makes the tools fail (too deep to parse, say) is
named by the failure's kind and words, never its traceback."""
import sys

sys.path.insert(0, sys.argv[1])
from spdx_tools.spdx.parser.error import SPDXParsingError  # noqa: E402 - found on the path just set
from spdx_tools.spdx.parser.json import json_parser  # noqa: E402
from spdx_tools.spdx.validation.document_validator import validate_full_spdx_document  # noqa: E402

try:
    document = json_parser.parse_from_file(sys.argv[2])
    messages = [m.validation_message for m in validate_full_spdx_document(document)]
except SPDXParsingError as e:
    messages = [f"cannot parse: {message}" for message in e.get_messages()]
except Exception as e:  # noqa: BLE001 - whatever a hostile document makes the tools raise
    messages = [f"cannot read it: {type(e).__name__}: {str(e)[:200]}"]
for message in messages:
    print(f"spdx-tools: {message}")
sys.exit(1 if messages else 0)
