"""How a caller's code type-checks against the package: mypy reads this file
(pyproject.toml's [tool.mypy]); pytest does not collect it. Each ignore says
that mypy must find that error: an ignore it does not need is an error too."""
import datetime
from typing import Tuple

import matplotlib.axes
import numpy as np
import numpy.typing as npt
import pandas as pd

import ombrisk

stamps = np.array(["2020-01-31", "2020-02-29"], dtype="M8[D]")
one: float = ombrisk.to_serial(datetime.date(2020, 1, 31))
first: float = ombrisk.to_serial(stamps)[0]
many: npt.NDArray[np.float64] = ombrisk.to_serial(stamps)
wrong: npt.NDArray[np.float64] = ombrisk.to_serial(np.datetime64("2020-01-31"))  # type: ignore[assignment]

series = pd.Series([1.0, 2.0], index=pd.DatetimeIndex(stamps))
figures: npt.NDArray[np.float64] = ombrisk.change(stamps, [1.0, 2.0], by="year")
ombrisk.series_change(series, by="week")  # type: ignore[arg-type]
ombrisk.periods(series, order="date")  # type: ignore[arg-type]
both: Tuple[pd.DataFrame, pd.DataFrame] = ombrisk.table(series, marks=True)
ax: matplotlib.axes.Axes = ombrisk.heatmap(series)
