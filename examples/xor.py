# xor.py - KLayout batch script: the XOR of one layer of each of two
# layouts (their top cells, flattened), in square micrometres, whatever the
# database units of the two.
#
#   klayout -b -r xor.py -rd a=LAYOUT -rd la=3/0 -rd b=FLASHES.gds -rd lb=1/0
import pya


def layer_of(layout, layer):
    number, datatype = [int(v) for v in layer.split("/")]
    return pya.Region(layout.top_cell().begin_shapes_rec(layout.layer(number, datatype)))


# The regions read their layouts' shapes as they are used: keep both layouts.
layout_a, layout_b = pya.Layout(), pya.Layout()
layout_a.read(a)
layout_b.read(b)
ra, rb = layer_of(layout_a, la), layer_of(layout_b, lb)
rb.transform(pya.ICplxTrans(layout_b.dbu / layout_a.dbu))
x = ra ^ rb
print("%s %s XOR %s %s: %.6g square micrometres" % (a, la, b, lb, x.area() * layout_a.dbu ** 2))
