"""The corpus's named machines: one for each case a machine can show, written in the plain terms of a profile
(docs/machine-profiles.md). Each is named for its case; `tools/corpus.py make` records them beside the example
machines and the seeded ones, in the order of this table.

A machine's `checks` are the typed checks it carries, each as `ncdetect --verify` takes them: the type, the bus
(FAMILY:NUMBER) and the NAME=VALUE pairs, odd spellings included. The make step records each as a recording of
its own, NAME.check-N.rec.toml: `ncdetect --machine NAME --verify ... --record`, the check as typed and answered.
"""
import struct

# ---- what the registry holds, byte by byte, for the machines whose records a plain entry cannot write ----

SYSTEM = r"HKEY_LOCAL_MACHINE\Hardware\Description\System"
CARDS = r"HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion\NetworkCards"
SERVICES = r"HKEY_LOCAL_MACHINE\System\CurrentControlSet\Services"
EISA, MCA = 2, 3


def full_descriptor(interface, bus, partials, tail=b""):
    """A full resource descriptor: interface, bus, the partial list (version 1.1) and what follows it."""
    return struct.pack("<IIHHI", interface, bus, 1, 1, len(partials)) + b"".join(partials) + tail


def device_specific(size):
    return struct.pack("<BBHIII", 5, 1, 0, size, 0, 0)


def port_descriptor(start, length=0x20):
    return struct.pack("<BBHQI", 1, 1, 1, start, length)


def interrupt_descriptor(level, vector):
    return struct.pack("<BBHIII", 2, 1, 0, level, vector, 0xFFFFFFFF)


def eisa_slot(identifier=None, functions=0):
    """One EISA slot record: the header (0x83 for an empty slot), then its function records."""
    if identifier is None:
        return struct.pack("<BBBBBBBBI", 0x83, 0, 0, 0, 0, 0, 0, 0, 0)
    return struct.pack("<BBBBBBBBI", 0, 1, 0, 0, 0, 0, functions, 0, identifier) + b"\x40" * (320 * functions)


def mca_slot(identifier):
    return struct.pack("<HBBBB", identifier, 0, 0, 0, 0)


ORV0000 = 0x563E  # the maker's EISA adapter, compressed
MC16, MC32 = 0x0052, 0x0067


def hex_value(name, data, kind="hex(9)"):
    """A value line of a REGEDIT4 export, continued every 20 bytes."""
    text = ",".join("%02x" % b for b in data)
    lines, line = [], '"%s"=%s:' % (name, kind)
    for i, byte in enumerate(text.split(",")):
        if i and i % 20 == 0:
            lines.append(line + ",\\")
            line = "  "
        line += ("," if i % 20 else "") + byte
    return "\n".join(lines + [line])


def key(path, *values):
    return "[%s]\n%s" % (path, "\n".join(values))


def export(*keys):
    return "\n[registry]\nexport = '''\nREGEDIT4\n\n%s\n'''\n" % "\n\n".join(keys)


def eisa_bus(number, data):
    return key(r"%s\EisaAdapter\%d" % (SYSTEM, number), '"Identifier"="EISA"', hex_value("Configuration Data", data))


def mca_bus(number, data):
    return key(r"%s\MultifunctionAdapter\%d" % (SYSTEM, number), '"Identifier"="MCA"', hex_value("Configuration Data", data))


def slot_data(interface, bus, records, stated=None, tail=b""):
    records = b"".join(records)
    return full_descriptor(interface, bus, [device_specific(len(records) if stated is None else stated)], records + tail)


def card(number, *values, service=None, parameters=()):
    """A NetworkCards entry written value by value, and its service's Parameters key when `service` is given."""
    keys = [key(r"%s\%d" % (CARDS, number), '"Title"="Orvell 16/4 Tokencard"', *values)]
    if service is not None:
        keys.append(key(r"%s\%s\Parameters" % (SERVICES, service), '"MediaType"=dword:00000002', *parameters))
    return keys


# ---- the machines ----


class Named:
    def __init__(self, name, words, profile, checks=()):
        self.name, self.words, self.profile, self.checks = name, words, profile, [list(c) for c in checks]

    def text(self):
        head = '# Made by tools/corpus.py make: the named machine %s; remade, it is the same.\n' % self.name
        words = self.words.replace("\\", "\\\\").replace('"', '\\"')
        return head + 'description = "%s: %s"\n' % (self.name, words) + self.profile.lstrip("\n")


def board(kind, base, *fields):
    return "\n[[board]]\nkind = \"%s\"\nbase = 0x%04X\n%s" % (kind, base, "".join(f + "\n" for f in fields))


def pnp(base, irq=10, *fields, eeprom=()):
    text = board("ISA PnP", base, "irq = %d" % irq, *fields)
    return text + ("[board.eeprom]\n" + "".join(e + "\n" for e in eeprom) if eeprom else "")


def table(name, *fields, array=True):
    return ("\n[[%s]]\n" if array else "\n[%s]\n") % name + "".join(f + "\n" for f in fields)


def installed(service, *fields):
    return table("installed", 'service = "%s"' % service, *fields)


def fault(*fields):
    return table("fault", *fields)


def family(base, board_type, configuration=None):
    fields = ["board_type = [0x%02X, 0x%02X]" % board_type]
    if configuration is not None:
        fields.append("configuration = 0x%02X" % configuration)
    return board("ISA family", base, *fields)


AT = board("AT", 0x0A20)
LONG_SERVICE = "OrvRIdur" + "x" * 240

NAMED = [
    # The hardware description: which bus data a search reads, and how far.
    Named("eisa-bus-98-the-last-described", "the maker's EISA adapter in slot 2 of EISA bus 98, the last bus the detection reads",
          table("eisa", "bus = 98", "slot = 2", 'kind = "EISA"')),
    Named("eisa-bus-99-past-the-description", "a bus record naming EISA bus 99, which the detection never reads",
          export(eisa_bus(0, slot_data(EISA, 99, [eisa_slot(), eisa_slot(ORV0000)])))),
    Named("eisa-adapter-on-second-bus", "EISA buses 0 and 1: another maker's board on bus 0, the maker's adapter in slot 3 of bus 1",
          table("eisa", "slot = 1", 'identifier = "QRK5004"') + table("eisa", "bus = 1", "slot = 3", 'kind = "EISA"')),
    Named("eisa-bus-not-recorded", "the setup searches EISA bus 1; the registry records bus 0 alone",
          table("bus", 'interface = "Eisa"', "number = 1") + table("eisa", "slot = 2", 'kind = "EISA"')),
    Named("bus-families-without-keys", "the setup searches EISA and Micro Channel bus 0; the registry has no EisaAdapter or MultifunctionAdapter key",
          table("bus", 'interface = "Eisa"') + table("bus", 'interface = "MicroChannel"') +
          export("[-%s\\EisaAdapter]" % SYSTEM, "[-%s\\MultifunctionAdapter]" % SYSTEM)),
    Named("bus-of-an-unknown-interface", "the hardware description records a bus of interface type 40, which no module serves",
          export(eisa_bus(0, slot_data(40, 0, [eisa_slot(), eisa_slot(ORV0000)])))),
    Named("slot-buses-without-records", "the setup searches EISA, Micro Channel and PCI bus 0; no bus records, no PCI device",
          table("bus", 'interface = "Eisa"') + table("bus", 'interface = "MicroChannel"') + table("bus", 'interface = "PCIBus"')),
    Named("eisa-bus-subkey-of-another-interface", "the first EISA bus subkey records Micro Channel bus 0; the second, EISA bus 0 with the maker's adapter",
          export(eisa_bus(0, slot_data(MCA, 0, [mca_slot(MC16)])), eisa_bus(1, slot_data(EISA, 0, [eisa_slot(), eisa_slot(ORV0000)])))),
    Named("eisa-first-bus-subkey-without-data", "the first EISA bus subkey holds no Configuration Data; the second records bus 1 with the maker's adapter",
          export(key(r"%s\EisaAdapter\0" % SYSTEM, '"Identifier"="EISA"'),
                 eisa_bus(1, slot_data(EISA, 1, [eisa_slot(), eisa_slot(ORV0000)])))),
    Named("eisa-slot-records-with-functions", "slot 0 with one function record, slot 1 empty, the maker's adapter in slot 2 with two",
          table("eisa", "slot = 0", 'identifier = "QRK0001"', "functions = 1") + table("eisa", "slot = 1", 'kind = "empty"') +
          table("eisa", "slot = 2", 'kind = "EISA"', "functions = 2")),
    Named("eisa-slot-record-cut-short", "the same records with a stated size of 900 bytes: slot 2's record would need 652 where 556 are left",
          export(eisa_bus(0, slot_data(EISA, 0, [eisa_slot(0x01114B46, 1), eisa_slot(), eisa_slot(ORV0000, 2)], stated=900)))),
    Named("eisa-slot-header-cut-short", "EISA data stating 17 bytes: slot 0's header, then 5 bytes of slot 1's",
          export(eisa_bus(0, slot_data(EISA, 0, [eisa_slot(0x01114B46), eisa_slot(ORV0000)], stated=17)))),
    Named("eisa-stated-size-past-the-value", "EISA data stating 4000 bytes where the value holds two slot records, the second the maker's",
          export(eisa_bus(0, slot_data(EISA, 0, [eisa_slot(0x01114B46), eisa_slot(ORV0000)], stated=4000)))),
    Named("eisa-stated-size-zero", "EISA data stating no bytes, with the maker's adapter's record behind",
          export(eisa_bus(0, slot_data(EISA, 0, [eisa_slot(), eisa_slot(ORV0000)], stated=0)))),
    Named("eisa-data-too-short", "EISA bus subkeys whose Configuration Data are 4 and 12 bytes long: no bus, no descriptor list",
          table("bus", 'interface = "Eisa"') +
          export(eisa_bus(0, b"\x02\x00\x00\x00"), eisa_bus(1, struct.pack("<IIHH", EISA, 0, 1, 1)))),
    Named("eisa-data-without-device-data", "EISA bus 0's data hold a port descriptor and no device-specific one",
          export(eisa_bus(0, full_descriptor(EISA, 0, [port_descriptor(0x0A20)])))),
    Named("eisa-port-descriptor-before-device-data", "EISA bus 0's data list a port descriptor before the device-specific one, whose records hold the maker's adapter in slot 1",
          export(eisa_bus(0, full_descriptor(EISA, 0, [port_descriptor(0x0A20), device_specific(24)],
                                             eisa_slot() + eisa_slot(ORV0000))))),
    Named("mca-eight-slots", "POS records of 8 slots (48 bytes), the maker's MC16 in slot 8",
          table("mca", "slot = 8", 'kind = "MC16"')),
    Named("mca-stated-size-short-of-the-value", "POS data stating 12 bytes (2 slots) where the value holds 4; the MC32 in slot 4",
          export(mca_bus(0, slot_data(MCA, 0, [mca_slot(0xFFFF), mca_slot(0xFFFF), mca_slot(0xFFFF), mca_slot(MC32)], stated=12)))),
    Named("mca-stated-size-past-the-value", "POS data stating 600 bytes where the value holds 3 slots, the MC32 in slot 3",
          export(mca_bus(0, slot_data(MCA, 0, [mca_slot(0xFFFF), mca_slot(0xFFFF), mca_slot(MC32)], stated=600)))),
    Named("mca-data-without-device-data", "Micro Channel bus 0's data hold an interrupt descriptor and no device-specific one",
          export(mca_bus(0, full_descriptor(MCA, 0, [interrupt_descriptor(3, 3)])))),
    Named("pccard-value-without-descriptors", "the PC Card key holds its value, with no descriptor in it",
          export(key(r"%s\PCMCIA PCCARDs" % SYSTEM, hex_value("didozode", full_descriptor(1, 0, []))))),
    Named("pccard-interrupt-descriptor-first", "the PC Card's value lists its interrupt (vector 5) before its port (0x300)",
          export(key(r"%s\PCMCIA PCCARDs" % SYSTEM,
                     hex_value("didozode", full_descriptor(1, 0, [interrupt_descriptor(5, 5), port_descriptor(0x0300)]))))),
    Named("pccard-key-without-value", "the PC Card key is there, without the card's value",
          export(key(r"%s\PCMCIA PCCARDs" % SYSTEM))),
    Named("multiprocessor-two-processors", "two processors: every configuration says MULTIPROCESSOR 1",
          "processors = 2\n" + AT + table("pci", "slot = 4", 'kind = "PCI"'),
          checks=[["MSORVMPISA", "Isa:0", "IOLOCATION=0xa20", "DMACHANNEL=5", "INTERRUPTNUMBER=3", "MULTIPROCESSOR=0"],
                  ["MSORVMPPCI", "Isa:0", "SLOTNUMBER=4", "DMACHANNEL=0", "MULTIPROCESSOR=1"]]),
    # The installed-adapter check.
    Named("installed-manufacturer-lower-case", "an AT at 0xa20 whose card says it is made by \"orvell\", which is not the maker",
          AT + installed("OrvRIdur1", "io_location = 0x0A20", 'manufacturer = "orvell"')),
    Named("installed-manufacturer-orvell-networks", "an AT at 0xa20 whose card says it is made by \"Orvell Networks\", which is not the maker",
          AT + installed("OrvRIdur1", "io_location = 0x0A20", 'manufacturer = "Orvell Networks"')),
    Named("installed-on-another-bus", "an AT at 0xa20 whose installed card is on bus 1",
          AT + installed("OrvRIdur1", "io_location = 0x0A20", "bus = 1")),
    Named("installed-slot-card-has-no-io-location", "the maker's EISA adapter in slot 2 installed by slot, an AT at 0xa20",
          AT + table("eisa", "slot = 2", 'kind = "EISA"') + installed("OrvRIdur1", "slot = 2")),
    Named("installed-io-location-card-asked-by-slot", "the maker's EISA adapter in slot 3; the maker's card installed has IoLocation 3 and no SlotNumber",
          table("eisa", "slot = 3", 'kind = "EISA"') + installed("OrvRIdur1", "io_location = 3")),
    Named("installed-card-without-service-name", "a card of the maker without ServiceName, then one installed at 0xa20",
          AT + export(*card(1, '"Manufacturer"="Orvell"')) + installed("OrvRIdur2", "io_location = 0x0A20")),
    Named("installed-service-without-parameters", "a card of the maker whose service has no Parameters key, then one installed at 0xa20",
          AT + export(*card(1, '"Manufacturer"="Orvell"', '"ServiceName"="OrvGone1"')) + installed("OrvRIdur2", "io_location = 0x0A20")),
    Named("installed-two-cards-second-matches", "an AT at 0xa20 and an ATE at 0x1a20, each installed, the ATE's card first",
          AT + board("ATE", 0x1A20, "irq = 10", "dma = 5") + installed("OrvRIdur1", "io_location = 0x1A20") +
          installed("OrvRIdur2", "io_location = 0x0A20")),
    Named("installed-card-without-bus-number", "an AT at 0xa20 whose card's Parameters hold IoLocation 0xa20 and no BusNumber",
          AT + export(*card(1, '"Manufacturer"="Orvell"', '"ServiceName"="OrvRIdur1"', service="OrvRIdur1",
                            parameters=['"IoLocation"=dword:00000a20']))),
    Named("installed-service-name-with-backslash", "an AT at 0xa20 whose card names the service \"OrvRIdur1\\Sub\", a path",
          AT + export(*card(1, '"Manufacturer"="Orvell"', '"ServiceName"="OrvRIdur1\\\\Sub"'),
                      key(r"%s\OrvRIdur1\Sub\Parameters" % SERVICES, '"IoLocation"=dword:00000a20', '"BusNumber"=dword:00000000'))),
    Named("installed-service-name-too-long", "an AT at 0xa20 whose card's service name is too long for the Parameters key's path",
          AT + export(*card(1, '"Manufacturer"="Orvell"', '"ServiceName"="%s"' % LONG_SERVICE))),
    Named("installed-manufacturer-not-terminated", "an AT at 0xa20 whose card's Manufacturer is the bytes of \"Orvell\" without a terminator",
          AT + export(*card(1, hex_value("Manufacturer", b"Orvell", "hex"), '"ServiceName"="OrvRIdur1"', service="OrvRIdur1",
                            parameters=['"IoLocation"=dword:00000a20', '"BusNumber"=dword:00000000']))),
    Named("installed-card-without-manufacturer", "an AT at 0xa20 whose card has no Manufacturer",
          AT + export(*card(1, '"ServiceName"="OrvRIdur1"', service="OrvRIdur1",
                            parameters=['"IoLocation"=dword:00000a20', '"BusNumber"=dword:00000000']))),
    Named("installed-io-location-three-bytes", "an AT at 0xa20 whose card (service Orv) has an IoLocation three bytes long, 0x20 0x0a 0x00",
          AT + export(*card(1, '"Manufacturer"="Orvell"', '"ServiceName"="Orv"', service="Orv",
                            parameters=[hex_value("IoLocation", b"\x20\x0a\x00", "hex"), '"BusNumber"=dword:00000000']))),
    # The EISA detector.
    Named("eisa-adapter-in-slot-0", "the maker's EISA adapter's identifier in slot 0, the system board's, and slot 3 empty",
          table("eisa", "slot = 0", 'kind = "EISA"') + table("eisa", "slot = 3", 'kind = "empty"')),
    Named("eisa-adapters-in-slots-2-and-5", "the maker's EISA adapters in slots 2 and 5",
          table("eisa", "slot = 2", 'kind = "EISA"') + table("eisa", "slot = 5", 'kind = "EISA"'),
          checks=[["VIRIZEREDUV", "Eisa:0", "SLOTNUMBER=5", "DMACHANNEL=500", "MULTIPROCESSOR=0"],
                  ["VIRIZEREDUV", "Eisa:0", "SLOTNUMBER=0x5", "DMACHANNEL=0x0", "MULTIPROCESSOR=0"],
                  ["VIRIZEREDUV", "Eisa:1", "SLOTNUMBER=2", "DMACHANNEL=500", "MULTIPROCESSOR=0"]]),
    Named("eisa-installed-in-slot-4-on-one-bus", "the maker's EISA adapter in slot 4 of buses 0 and 1, installed in slot 4 of bus 0",
          table("eisa", "slot = 4", 'kind = "EISA"') + table("eisa", "bus = 1", "slot = 4", 'kind = "EISA"') +
          installed("OrvRIdur1", "slot = 4"),
          checks=[["VIRIZEREDUV", "Eisa:0", "SLOTNUMBER=4", "DMACHANNEL=500", "MULTIPROCESSOR=0"]]),
    Named("eisa-slot-id-other-maker", "another maker's board (QRK5004) in slot 1, the maker's adapter in slot 2",
          table("eisa", "slot = 1", 'identifier = "QRK5004"') + table("eisa", "slot = 2", 'kind = "EISA"')),
    Named("eisa-identifier-top-byte-set", "slot 1 records the identifier 0xFF00563E: its low 24 bits are the maker's adapter's",
          table("eisa", "slot = 1", "identifier = 0xFF00563E")),
    Named("eisa-identifier-one-off", "slot 1 records the identifier 0x0000563F, one from the maker's adapter's",
          table("eisa", "slot = 1", "identifier = 0x0000563F")),
    # The ISA detector.
    Named("isa-board-type-bytes", "boards of the family by their bytes: 0x04 0x0A at 0xa20, 0x0E 0x06 at 0x1a20, 0x0E 0x04 at 0x2a20, 0x0B 0x77 at 0x3a20",
          family(0x0A20, (0x04, 0x0A)) + family(0x1A20, (0x0E, 0x06), 0x0B) + family(0x2A20, (0x0E, 0x04)) + family(0x3A20, (0x0B, 0x77))),
    Named("isa-board-codes-of-0x04", "boards of the family whose first byte is 0x04: second bytes 0x03 and 0x04 (ATs), 0x07 and 0x09 (ATEs)",
          family(0x0A20, (0x04, 0x03)) + family(0x1A20, (0x04, 0x04)) + family(0x2A20, (0x04, 0x07), 0x1A) + family(0x3A20, (0x04, 0x09), 0x05)),
    Named("isa-board-codes-of-0x04-more", "boards of the family whose first byte is 0x04: second bytes 0x00 (AT), 0x06 (ATE), 0x08 (ISA Desk Plus), 0xFF (none)",
          family(0x0A20, (0x04, 0x00)) + family(0x1A20, (0x04, 0x06), 0x02) + family(0x2A20, (0x04, 0x08), 0x03) + family(0x3A20, (0x04, 0xFF))),
    Named("isa-ate-configuration-registers", "ATEs by their bytes with configuration registers 0x00, 0x1F and 0x0B, and an ISA Desk Plus with 0x1F",
          family(0x0A20, (0x0E, 0x03), 0x00) + family(0x1A20, (0x0E, 0x03), 0x1F) + family(0x2A20, (0x0E, 0x03), 0x0B) +
          family(0x3A20, (0x0E, 0x05), 0x1F)),
    Named("isa-at-at-every-base", "an AT at each of the four bases, the last installed",
          AT + board("AT", 0x1A20) + board("AT", 0x2A20) + board("AT", 0x3A20) + installed("OrvRIdur1", "io_location = 0x3A20"),
          checks=[["MSORVMPISA", "Isa:0", "IOLOCATION=0xa20", "DMACHANNEL=1", "INTERRUPTNUMBER=9", "MULTIPROCESSOR=0"],
                  ["MSORVMPISA", "Isa:0", "IOLOCATION=2592", "DMACHANNEL=0x6", "INTERRUPTNUMBER=0xF", "MULTIPROCESSOR=0"],
                  ["MSORVMPISA", "Isa:0", "IOLOCATION=0xA20G", "DMACHANNEL=5x", "INTERRUPTNUMBER=0x7z", "MULTIPROCESSOR=no"],
                  ["MSORVMPISA", "Isa:0", "IOLOCATION= 0xa20", "DMACHANNEL=five", "INTERRUPTNUMBER=3", "MULTIPROCESSOR=0"],
                  ["MSORVMPISA", "Isa:0", "DMACHANNEL=5", "INTERRUPTNUMBER=3", "MULTIPROCESSOR=0"],
                  ["MSORVMPISA", "Isa:0", "IOLOCATION=0xa20", "INTERRUPTNUMBER=3", "MULTIPROCESSOR=0"],
                  ["MSORVMPISA", "Isa:0", "IOLOCATION=0xa20", "DMACHANNEL=5", "MULTIPROCESSOR=0"],
                  ["MSORVMPISA", "Isa:0", "IOLOCATION=0xa20", "DMACHANNEL=5", "INTERRUPTNUMBER=3", "MULTIPROCESSOR=1"]]),
    Named("isa-bus-130", "an ATE on ISA bus 130 alone, which the search's token carries as bus 2",
          table("bus", 'interface = "Isa"', "number = 130") + board("ATE", 0x1A20, "irq = 5", "dma = 3", 'interface = "Isa"', "numbers = [130]")),
    Named("isa-ate-on-eisa-bus", "an ATE answering on EISA bus 0 alone",
          table("eisa", "slot = 1", 'kind = "empty"') + board("ATE", 0x1A20, "irq = 11", "dma = 6", 'interface = "Eisa"')),
    Named("isa-vendor-and-identification-wrong", "ATs at 0xa20 with vendor bytes 0x00 0x00 0x12 and at 0x1a20 with identification 0x4E",
          board("AT", 0x0A20, "vendor = [0x00, 0x00, 0x12]") + board("AT", 0x1A20, "identification = 0x4E"),
          checks=[["MSORVMPISA", "Isa:0", "IOLOCATION=0xa20", "DMACHANNEL=5", "INTERRUPTNUMBER=3", "MULTIPROCESSOR=0"]]),
    Named("isa-register-calls-fail", "ISA Desk Plus boards whose calls fail: the first write at 0xa21, the control register at 0x1a27, the identification at 0x2a28, the configuration at 0x3a36",
          board("ISA Desk Plus", 0x0A20, "irq = 3") + board("ISA Desk Plus", 0x1A20, "irq = 5") + board("ISA Desk Plus", 0x2A20, "irq = 7") +
          board("ISA Desk Plus", 0x3A20, "irq = 10") + fault("port = 0x0A21") + fault("port = 0x1A27") + fault("port = 0x2A28") +
          fault("port = 0x3A36")),
    Named("isa-paged-register-calls-fail", "ISA Desks whose paged reads fail: the first board-type byte at 0xa29, the second at 0x1a2a, the last vendor byte at 0x2a2b",
          board("ISA Desk", 0x0A20) + board("ISA Desk", 0x1A20) + board("ISA Desk", 0x2A20) + fault("port = 0x0A29") +
          fault("port = 0x1A2A") + fault("port = 0x2A2B")),
    Named("isa-control-read-fails", "an AT at 0xa20 whose fourth port read, of the control register, fails",
          AT + fault('call = "read port"', "nth = 4")),
    Named("isa-second-page-write-fails", "an AT at 0xa20 whose third port write, the second page's bit, fails",
          AT + fault('call = "write port"', "nth = 3")),
    Named("isa-ports-check-fails", "an AT at 0xa20 whose first ports check fails",
          AT + fault('call = "check ports"', "nth = 1")),
    Named("isa-ports-claimed", "an AT at 0xa20 whose ports a driver holds",
          AT + table("claimed", "start = 0x0A20", "length = 32")),
    # The Nimble 16 detector.
    Named("nimble16-identifiers", "Nimble 16 boards with identifiers 0xB7000001, 0xB7000000, 0xB7FFFFFF and 0x12000001",
          board("Nimble 16", 0x4A20, "identifier = 0xB7000001") + board("Nimble 16", 0x4E20, "identifier = 0xB7000000") +
          board("Nimble 16", 0x6A20, "identifier = 0xB7FFFFFF") + board("Nimble 16", 0x6E20, "identifier = 0x12000001"),
          checks=[["MSORVMPNB16", "Isa:0", "IOLOCATION=0x4a20", "DMACHANNEL=0", "INTERRUPTNUMBER=7", "MULTIPROCESSOR=0"],
                  ["MSORVMPNB16", "Isa:0", "IOLOCATION=0x4a20", "DMACHANNEL=1", "INTERRUPTNUMBER=5", "MULTIPROCESSOR=0"]]),
    Named("nimble16-installed-and-upper-bits", "a Nimble 16 at 0x4a20 installed, one at 0x4e20 with upper bits 0xFC",
          board("Nimble 16", 0x4A20, "identifier = 0xB7020001") + board("Nimble 16", 0x4E20, "identifier = 0xB7020002", "upper_bits = 0xFC") +
          installed("OrvRIdur1", "io_location = 0x4A20")),
    Named("nimble16-calls-fail", "Nimble 16 boards whose calls fail: the first write at 0x4a20, the bank select at 0x4e28, a read at 0x6a30",
          board("Nimble 16", 0x4A20, "identifier = 0xB7020001") + board("Nimble 16", 0x4E20, "identifier = 0xB7020002") +
          board("Nimble 16", 0x6A20, "identifier = 0xB7020003") + fault("port = 0x4A20") + fault("port = 0x4E28") + fault("port = 0x6A30")),
    Named("nimble16-first-write-fails", "a Nimble 16 at 0x4a20 whose probe's first write, the 41st of the detection, fails",
          board("Nimble 16", 0x4A20, "identifier = 0xB7020001") + fault('call = "write port"', "nth = 41")),
    # The ISA PnP detector and its serial EEPROM.
    Named("isapnp-second-signature-read-fails", "an ISA PnP adapter at 0x140 whose second signature read, the 98th port read of the detection, fails",
          pnp(0x0140, 10) + fault('call = "read port"', "nth = 98")),
    Named("isapnp-signature-after-zeros", "an ISA PnP adapter whose signature register reads 0x00 three times before 0x6F 0x72",
          pnp(0x1A20, 10, "signature = [0x00, 0x00, 0x00, 0x6F, 0x72]")),
    Named("isapnp-signature-second-try", "an ISA PnP adapter whose signature register reads 0x72 0x6F 0x72",
          pnp(0x1A20, 10, "signature = [0x72, 0x6F, 0x72]")),
    Named("isapnp-signature-never-whole", "an ISA PnP adapter whose signature register reads 0x6F 0x00 over and over",
          pnp(0x1A20, 10, "signature = [0x6F, 0x00]")),
    Named("isapnp-eeprom-silent", "an ISA PnP adapter without its serial EEPROM",
          pnp(0x1A20, 10, eeprom=['wiring = "none"'])),
    Named("isapnp-eeprom-data-line-stuck-low", "an ISA PnP adapter whose EEPROM data line is held low",
          pnp(0x1A20, 10, eeprom=['wiring = "stuck low"'])),
    Named("isapnp-eeprom-acknowledges-late", "ISA PnP adapters whose EEPROMs acknowledge after 3 clocks (found) and after 2000 (not)",
          pnp(0x1A20, 11, eeprom=["ack_delay = 3"]) + pnp(0x2A20, 11, eeprom=["ack_delay = 2000"])),
    Named("isapnp-eeprom-other-device-address", "an ISA PnP adapter whose EEPROM answers to 0xA2",
          pnp(0x1A20, 10, eeprom=["device_address = 0xA2"])),
    Named("isapnp-eeprom-other-vendor-byte", "ISA PnP adapters whose EEPROM byte 15 holds 0x5A and 0xFF",
          pnp(0x1A20, 10, eeprom=["contents = { 15 = 0x5A }"]) + pnp(0x2A20, 10, eeprom=["contents = { 0 = 0xB7 }"])),
    Named("isapnp-at-the-last-base", "an ISA PnP adapter at 0xb80, the last of the seventeen bases",
          pnp(0x0B80, 9)),
    Named("isapnp-installed-base-passed-over", "ISA PnP adapters at 0x1a20 (installed) and at 0x2a20",
          pnp(0x1A20, 10) + pnp(0x2A20, 3) + installed("OrvRIdur1", "io_location = 0x1A20")),
    Named("isapnp-interrupt-5", "an ISA PnP adapter whose interrupt register reads 5, which is not in the type's list",
          pnp(0x1A20, 5),
          checks=[["MSORVMPPNP", "Isa:0", "IOLOCATION=0x1a20", "DMACHANNEL=0", "INTERRUPTNUMBER=5", "MULTIPROCESSOR=0"],
                  ["MSORVMPPNP", "Isa:0", "IOLOCATION=0x1a20", "DMACHANNEL=0x1", "INTERRUPTNUMBER=5", "MULTIPROCESSOR=0"],
                  ["MSORVMPPNP", "Isa:0", "IOLOCATION=0x300", "DMACHANNEL=0", "INTERRUPTNUMBER=5", "MULTIPROCESSOR=0"]]),
    Named("isapnp-control-kept-bits-a8", "an ISA PnP adapter whose EEPROM control register keeps 0xA8 in bits 3 to 7",
          pnp(0x1A20, 15, "control_kept_bits = 0xA8")),
    Named("isapnp-on-eisa-bus", "an ISA PnP adapter answering on EISA bus 0 alone",
          table("eisa", "slot = 1", 'kind = "empty"') + pnp(0x0A40, 7, 'interface = "Eisa"')),
    Named("isapnp-on-bus-1-of-both-families", "an ISA PnP adapter answering on ISA bus 1 and EISA bus 1",
          table("bus", 'interface = "Isa"', "number = 1") + table("bus", 'interface = "Eisa"', "number = 1") +
          pnp(0x2A20, 11, 'interface = ["Isa", "Eisa"]', "numbers = [1]")),
    Named("isapnp-at-0300-unlisted", "an ISA PnP adapter at 0x300, which no base of the type's list names",
          pnp(0x0300, 10),
          checks=[["MSORVMPPNP", "Isa:0", "IOLOCATION=0x300", "DMACHANNEL=0", "INTERRUPTNUMBER=10", "MULTIPROCESSOR=0"]]),
    Named("isapnp-calls-fail", "ISA PnP adapters whose calls fail: the signature at 0x1a28, the index at 0x2a21, the data at 0x3a22, the EEPROM's control at 0x0944",
          pnp(0x1A20) + pnp(0x2A20) + pnp(0x3A20) + pnp(0x0940) + fault("port = 0x1A28") + fault("port = 0x2A21") +
          fault("port = 0x3A22") + fault("port = 0x0944")),
    # The Micro Channel detector.
    Named("mca-mc16-slot-3-mc32-slot-5", "POS data of 8 slots: the MC16 in slot 3, the MC32 in slot 5",
          table("mca", "slot = 3", 'kind = "MC16"') + table("mca", "slot = 5", 'kind = "MC32"') + table("mca", "slot = 8", 'kind = "empty"'),
          checks=[["MSORVMPMC32", "MicroChannel:0", "SLOTNUMBER=5", "DMACHANNEL=500", "MULTIPROCESSOR=0"],
                  ["MSORVMPMC32", "MicroChannel:0", "SLOTNUMBER=0", "DMACHANNEL=500", "MULTIPROCESSOR=0"]]),
    Named("mca-adapter-id-in-second-slot", "the MC32's identifier in slot 2, the MC16 in slot 3",
          table("mca", "slot = 2", 'kind = "MC32"') + table("mca", "slot = 3", 'kind = "MC16"')),
    Named("mca-two-mc16-in-slots-2-and-6", "the MC16 in slots 2 and 6 of 8",
          table("mca", "slot = 2", 'kind = "MC16"') + table("mca", "slot = 6", 'kind = "MC16"') + table("mca", "slot = 8", 'kind = "empty"')),
    Named("mca-installed-in-one-bus", "the MC16 in slot 2 of Micro Channel buses 0 and 1, installed in slot 2 of bus 0",
          table("mca", "slot = 2", 'kind = "MC16"') + table("mca", "bus = 1", "slot = 2", 'kind = "MC16"') + installed("OrvRIdur1", "slot = 2"),
          checks=[["MSORVMPMCA", "MicroChannel:0", "SLOTNUMBER=2", "DMACHANNEL=500", "MULTIPROCESSOR=0"]]),
    Named("mca-slot-12-past-the-legal-slots", "the MC32 in slot 12, beyond the slots the type offers, and another maker's board in slot 1",
          table("mca", "slot = 1", "identifier = 0xDDFF") + table("mca", "slot = 12", 'kind = "MC32"')),
    # The PCI detector.
    Named("pci-device-identifiers", "the maker's vendor with devices 1, 2, 4 and 3 in slots 0 to 3; another vendor's device 1 in slot 4",
          "".join(table("pci", "slot = %d" % s, "vendor = 0x1D5C", "device = %d" % d) for s, d in [(0, 1), (1, 2), (2, 4), (3, 3)]) +
          table("pci", "slot = 4", "vendor = 0x8086", "device = 1"),
          checks=[["MSORVMPPCIBM", "PCIBus:0", "SLOTNUMBER=1", "DMACHANNEL=0", "MULTIPROCESSOR=0"]]),
    Named("pci-slot-31", "the maker's bus-master PCI adapter in slot 31, the last slot a search reads",
          table("pci", "slot = 31", 'kind = "PCI BM"')),
    Named("pci-installed-slot-skipped", "the maker's PCI adapters in slots 4 (installed) and 9",
          table("pci", "slot = 4", 'kind = "PCI"') + table("pci", "slot = 9", 'kind = "PCI"') + installed("OrvRIdur1", "slot = 4")),
    Named("pci-library-not-loaded", "a PCI adapter in slot 2 of a machine where netdtect.dll is not loaded",
          table("pci", "slot = 2", 'kind = "PCI"') + table("library", "loaded = false", array=False)),
    Named("pci-no-entry-point", "a PCI adapter in slot 2; netdtect.dll lacks its PCI reading entry point",
          table("pci", "slot = 2", 'kind = "PCI"') + table("library", "pci_entry_point = false", array=False)),
    Named("pci-device-on-bus-2", "the maker's PCI adapter in slot 6 of PCI bus 2",
          table("pci", "bus = 2", "slot = 6", 'kind = "PCI"')),
    Named("pci-bus-130", "the maker's bus-master adapter in slot 1 of PCI bus 130, which the search's token carries as bus 2",
          table("pci", "bus = 130", "slot = 1", 'kind = "PCI BM"')),
    Named("pci-read-fails", "PCI adapters in slots 0 and 5; the first PCI read fails",
          table("pci", "slot = 0", 'kind = "PCI"') + table("pci", "slot = 5", 'kind = "PCI"') + fault('call = "read PCI"', "nth = 1")),
    # The PC Card detector.
    Named("pccard-port-0a20-interrupt-11", "the PC Card at port 0xa20, interrupt 11: the tenth base",
          table("pccard", "port = 0x0A20", "irq = 11", array=False),
          checks=[["MSORVMPPCMCIA", "Eisa:0", "IOLOCATION=0xa20", "DMACHANNEL=0x1", "INTERRUPTNUMBER=11", "MULTIPROCESSOR=0"]]),
    Named("pccard-port-0360-unlisted", "the PC Card at port 0x360, which no base of the list names",
          table("pccard", "port = 0x0360", "irq = 10", array=False),
          checks=[["MSORVMPPCMCIA", "Isa:0", "IOLOCATION=0x360", "DMACHANNEL=0", "INTERRUPTNUMBER=10", "MULTIPROCESSOR=0"]]),
    Named("pccard-port-without-interrupt", "the PC Card at port 0x300 with no interrupt recorded",
          table("pccard", "port = 0x0300", array=False),
          checks=[["MSORVMPPCMCIA", "Isa:0", "IOLOCATION=0x300", "DMACHANNEL=0", "INTERRUPTNUMBER=0", "MULTIPROCESSOR=0"],
                  ["MSORVMPPCMCIA", "Isa:0", "IOLOCATION=0x300", "DMACHANNEL=0", "INTERRUPTNUMBER=15", "MULTIPROCESSOR=0"]]),
    Named("pccard-interrupt-without-port", "the PC Card with interrupt 5 and no port recorded",
          table("pccard", "irq = 5", array=False)),
    Named("pccard-installed-on-one-bus", "the PC Card at 0xa20, installed at 0xa20 on bus 0; ISA bus 1 is searched too",
          table("bus", 'interface = "Isa"') + table("bus", 'interface = "Isa"', "number = 1") +
          table("pccard", "port = 0x0A20", "irq = 3", array=False) + installed("OrvRIdur1", "io_location = 0x0A20")),
]


def verify(ncdetect, folder):
    """Runs every named machine's typed checks, each `ncdetect --verify` on the machine's profile written into
    FOLDER; returns how many ran (tools/coverage.sh counts what they reach)."""
    import os
    import subprocess
    ran = 0
    for machine in NAMED:
        if not machine.checks:
            continue
        profile = os.path.join(folder, machine.name + ".toml")
        with open(profile, "w") as f:
            f.write(machine.text())
        for check in machine.checks:
            subprocess.run([ncdetect, "--machine", profile, "--verify", check[0], "--bus", check[1]] + check[2:],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            ran += 1
    return ran


if __name__ == "__main__":
    import sys
    if len(sys.argv) != 4 or sys.argv[1] != "verify":
        print("usage: corpus_machines.py verify NCDETECT FOLDER", file=sys.stderr)
        sys.exit(2)
    print("%d typed checks of the named machines" % verify(sys.argv[2], sys.argv[3]))
