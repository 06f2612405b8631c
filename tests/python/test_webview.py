"""simfront's web page in a real browser (headless Chromium through Selenium): a session appears when a
program logs in, its order appears, "kick" disconnects it, and an account name made of markup shows as
text. A screenshot of the page is kept in $KDX_ARTIFACT_DIR (default build/artifacts)."""
import os
import shutil

import ordergate
import pytest
import simfront
from conftest import BOUND, ROOT, RecordingTraderSpi, login_request
from test_trading import limit_buy

webdriver = pytest.importorskip("selenium.webdriver", reason="python3-selenium is not installed")
from selenium.common.exceptions import NoAlertPresentException, StaleElementReferenceException  # noqa: E402
from selenium.webdriver.chrome.service import Service as ChromeService  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.support.ui import WebDriverWait  # noqa: E402

MARKUP = "<img src=x onerror=alert(1)>"


@pytest.fixture
def browser():
    chromium = shutil.which("chromium") or shutil.which("chromium-browser")
    driver_path = shutil.which("chromedriver")
    if not chromium or not driver_path:
        pytest.skip("chromium or chromedriver is not installed (scripts/setup.sh installs them)")
    options = webdriver.ChromeOptions()
    options.binary_location = chromium
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                     "--window-size=1366,900"):
        options.add_argument(argument)
    driver = webdriver.Chrome(service=ChromeService(executable_path=driver_path), options=options)
    try:
        yield driver
    finally:
        driver.quit()


@pytest.fixture
def bench(tmp_path):
    accounts = tmp_path / "accounts.txt"
    accounts.write_text('account user=10001 password=123456\n'
                        'account user=10003 password=123456 balance=1000000 name="%s"\n' % MARKUP)
    with simfront.start(args=["--accounts", str(accounts), "--quote-interval", "0"]) as running:
        yield running


def rows(driver, body_id):
    return [row.text for row in driver.find_elements(By.CSS_SELECTOR, "#%s tr" % body_id)]


def test_the_page_follows_a_session_shows_markup_as_text_and_kicks(browser, bench):
    browser.get(bench.control.base + "/")
    api = ordergate.CZantuVextTraderApi.CreateVextTraderApi()
    spi = RecordingTraderSpi()
    try:
        api.SetSpi(spi)
        api.AddFront(bench.trade)
        api.SetPrivateResumeMode(2)
        api.Init()
        spi.recorder.wait("OnConnected")
        assert api.SubmitLogin(login_request(user="10003"), 1) == 0
        assert spi.recorder.wait("OnLoginReply")[0][1].ErrorCode == 0

        # The tables are drawn again every second: every look goes through a wait that retries.
        wait = WebDriverWait(browser, BOUND, ignored_exceptions=[StaleElementReferenceException])
        session = "//tbody[@id='connections']/tr[td[@class='user' and text()='10003']]"
        name = wait.until(lambda d: d.find_element(By.XPATH, session + "/td[@class='name']").text)
        assert name == MARKUP
        assert browser.find_elements(By.TAG_NAME, "img") == [], "the name was read as markup"

        order = limit_buy("w1", 70000)
        order.InvestorCode = "10003"
        assert api.SubmitOrder(order, 2) == 0
        wait.until(lambda d: any("cu2409" in r and "10003" in r for r in rows(d, "orders")))

        artifacts = os.environ.get("KDX_ARTIFACT_DIR", os.path.join(ROOT, "build", "artifacts"))
        os.makedirs(artifacts, exist_ok=True)
        assert browser.save_screenshot(os.path.join(artifacts, "simfront-web.png"))

        wait.until(lambda d: d.find_element(By.XPATH, session + "//button[text()='kick']").click() or True)
        spi.recorder.wait("OnDisconnected")
        with pytest.raises(NoAlertPresentException):
            browser.switch_to.alert.text
    finally:
        api.Release()
