"""The window harness: runs the real `quorvane` under a private X server and
drives it through the X server's input, finding controls by their accessible
names. See tests/harness/README.md."""

from .accessible import Control
from .contrast import ratio, text_contrast
from .processes import HarnessError
from .screen import Image
from .session import DEFAULT_TIMEOUT_S, Session, Timeout
from .testcase import WindowTestCase

__all__ = ["Control", "DEFAULT_TIMEOUT_S", "HarnessError", "Image", "Session", "Timeout",
           "WindowTestCase", "ratio", "text_contrast"]
