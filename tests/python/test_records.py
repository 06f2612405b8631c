"""Every public record class: members round-trip (GBK text at the full width included), wrong types
and over-long texts raise, and the shared records are one class in both modules."""
import copy
import os
import pickle
import subprocess
import sys

import pytest

import ordergate
import quotegate


def record_classes():
    seen = {}
    for module in (ordergate, quotegate):
        for name in dir(module):
            cls = getattr(module, name)
            if name.startswith("CZantuVext") and hasattr(cls, "_fields"):
                seen[name] = cls
    return [seen[name] for name in sorted(seen)]


def text_width(record, member):
    """The most GBK bytes the member takes, found by filling it until it refuses."""
    width = 0
    while True:
        try:
            setattr(record, member, "x" * (width + 1))
        except ValueError as error:
            assert member in str(error)
            return width
        width += 1


def is_code(record, member):
    try:
        setattr(record, member, "xy")
    except ValueError:
        return True
    return False


@pytest.mark.parametrize("cls", record_classes(), ids=lambda cls: cls.__name__)
def test_every_member_round_trips(cls):
    record = cls()
    expected = {}
    for index, member in enumerate(cls._fields):
        default = getattr(record, member)
        if isinstance(default, int):
            value = -(2 ** 31) if index % 2 else 2 ** 31 - 1 - index
        elif isinstance(default, float):
            value = index + 0.25
        elif is_code(record, member):
            value = chr(ord("A") + index % 26)
        else:
            width = text_width(record, member)
            # GBK text as long as the member takes: two bytes per character, ASCII for an odd width.
            value = "成交" * (width // 4) + "中" * (width % 4 // 2) + "x" * (width % 2)
            assert len(value.encode("gbk")) == width
            with pytest.raises(ValueError, match=member):
                setattr(record, member, value + "x")
        setattr(record, member, value)
        expected[member] = value
    assert {member: getattr(record, member) for member in cls._fields} == expected
    for member, value in expected.items():
        if isinstance(value, str) and len(value) > 1:
            alone = bytes(cls(**{member: value}))  # GBK inside the C++ record, NUL-terminated
            at = alone.index(value.encode("gbk"))
            assert alone[at + len(value.encode("gbk"))] == 0
    # Copies and keyword construction keep every member; repr shows them.
    assert copy.copy(record) == record and cls(**expected) == record
    assert all(member + "=" in repr(record) for member in cls._fields)


def test_member_kinds_and_empty_values():
    order = ordergate.CZantuVextOrder()
    assert (order.OrderState, order.StateText, order.Quantity, order.Price) == ("", "", 0, 0.0)
    order.OrderState = "a"
    order.OrderState = ""
    assert order.OrderState == "" and bytes(order)[318] == 0


@pytest.mark.parametrize("member, value, error", [
    ("Quantity", 1.5, TypeError),
    ("Quantity", "1", TypeError),
    ("Quantity", True, TypeError),
    ("Quantity", 2 ** 31, OverflowError),
    ("Price", "72000", TypeError),
    ("Price", None, TypeError),
    ("InstrumentCode", 2409, TypeError),
    ("InstrumentCode", b"cu2409", TypeError),
    ("InstrumentCode", "cu\x002409", ValueError),
    ("InstrumentCode", "\N{GRINNING FACE}", ValueError),  # no GBK for it
    ("InstrumentCode", "x" * 31, ValueError),
    ("OrderRef", "中" * 7, ValueError),  # 14 bytes in GBK, 12 fit
    ("Side", "01", ValueError),
    ("Side", 0, TypeError),
])
def test_wrong_values_raise_naming_the_member(member, value, error):
    order = ordergate.CZantuVextInputOrder(InstrumentCode="cu2409")
    before = bytes(order)
    with pytest.raises(error, match="CZantuVextInputOrder." + member):
        setattr(order, member, value)
    assert bytes(order) == before  # nothing half written


def test_wrong_names_and_record_kinds_raise():
    with pytest.raises(TypeError, match="NoSuchMember"):
        ordergate.CZantuVextInputOrder(NoSuchMember=1)
    with pytest.raises(AttributeError):
        ordergate.CZantuVextInputOrder().Quantty = 1
    api = ordergate.CZantuVextTraderApi.CreateVextTraderApi()
    with pytest.raises(TypeError):
        api.SubmitOrder(ordergate.CZantuVextOrder(), 1)  # an order record, not an order entry
    with pytest.raises(TypeError):
        api.SubmitOrder(ordergate.CZantuVextInputOrder(), "1")
    api.Release()
    md = quotegate.CZantuVextMdApi.CreateVextMdApi()
    with pytest.raises(TypeError):
        md.SubscribeQuotes("cu2409")  # a list of codes, not one
    with pytest.raises(TypeError):
        md.SubscribeQuotes([2409])
    md.Release()


def test_shared_records_are_one_class_and_each_module_works_alone():
    for name in ("CZantuVextRspInfo", "CZantuVextLoginRequest", "CZantuVextLoginReply", "CZantuVextLogoutRecord",
                 "CZantuVextMarketSnapshot"):
        assert getattr(ordergate, name) is getattr(quotegate, name)
    for module, api, other in (("quotegate", "CZantuVextMdApi", "ordergate"),
                               ("ordergate", "CZantuVextTraderApi", "quotegate")):
        script = ("import sys, {0}; r = {0}.CZantuVextLoginRequest(UserCode='u'); "
                  "s = {0}.CZantuVextMarketSnapshot(InstrumentCode='cu2409'); "
                  "assert '{2}' not in sys.modules; "
                  "print({0}.{1}.GetApiVersion())").format(module, api, other)
        done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=60,
                              env=dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path)))
        assert done.returncode == 0 and done.stdout.strip() == "6.3.19_P1", done.stderr


def test_records_pickle_and_a_wrong_callback_object_is_named():
    order = ordergate.CZantuVextInputOrder(InstrumentCode="cu2409", Side="1", Price=71230.5, Quantity=2)
    copy = pickle.loads(pickle.dumps(order))
    assert copy == order and copy is not order and copy.Price == 71230.5
    with pytest.raises(ValueError, match="272 bytes"):
        ordergate.CZantuVextInputOrder.__new__(ordergate.CZantuVextInputOrder).__setstate__(b"short")
    api = ordergate.CZantuVextTraderApi.CreateVextTraderApi()
    with pytest.raises(TypeError, match="subclass of CZantuVextTraderSpi .or None., not object"):
        api.SetSpi(object())

    class Forgot(ordergate.CZantuVextTraderSpi):
        def __init__(self):
            pass  # no super().__init__()

    with pytest.raises(TypeError, match=r"CZantuVextTraderSpi.__init__\(\) must be called"):
        api.SetSpi(Forgot())
    api.Release()


def test_help_shows_the_headers_comments():
    # Operations, callbacks, records and members carry the comments of the public headers.
    assert "A rejection comes back through OnOrderInsertReply" in ordergate.CZantuVextTraderApi.SubmitOrder.__doc__
    assert "A rejected SubmitOrder" in ordergate.CZantuVextTraderSpi.OnOrderInsertReply.__doc__
    assert "OnOrderInsertReply(order, status, requestId, isLast)" in \
        ordergate.CZantuVextTraderSpi.OnOrderInsertReply.__doc__
    assert ordergate.CZantuVextInputOrder.__doc__.startswith("Order entry request")
    assert ordergate.CZantuVextInputOrder.OpenClose.__doc__ == "the first character is the code"
