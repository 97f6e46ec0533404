"""Sphinx configuration of the documentation site: ``make docs`` builds it into build/docs/html.

The pages document the installed package (``import hx`` must work): the API pages come from its
docstrings through autodoc, the command line and the flat module's tables from the package itself
(``_ext/hxdocs.py``).
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "_ext"))

import hx  # noqa: E402  (the package documented; its version is the site's)

project = "hx"
author = "the hx developers"
copyright = "the hx developers"
version = release = hx.__version__

extensions = ["sphinx.ext.autodoc", "hxdocs"]

master_doc = "index"
exclude_patterns = ["_build"]
templates_path = []
html_static_path = []
html_theme = "alabaster"
html_title = "hx %s" % release
html_show_sourcelink = False

default_role = "code"
highlight_language = "python3"

autodoc_member_order = "bysource"
autodoc_typehints = "signature"
# Annotations written with the package's own aliases keep those names in the signatures.
autodoc_type_aliases = {
    "BufferLike": "hx.BufferLike",
    "PathLike": "hx.PathLike",
    "Progress": "hx.Progress",
    "SettingValue": "hx.SettingValue",
    "ScriptValue": "hx.ScriptValue",
    "SupportsIndex": "SupportsIndex",
}

# Code in the examples keeps its straight quotes, and wide enough a page shows it unwrapped.
smartquotes = False
html_theme_options = {"page_width": "1240px", "sidebar_width": "240px", "body_max_width": "none"}
