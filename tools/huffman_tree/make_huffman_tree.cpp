// Prints code/net/huffman_tree.cpp: the fixed Huffman tree as counting the
// frequency table builds it, node for node. Run from the source root after
// changing the table or the tree's update rules:
//
//   g++ -std=c++20 -O2 -Icode tools/huffman_tree/make_huffman_tree.cpp \
//       code/net/huffman.cpp code/net/huffman_tree.cpp -o /tmp/make_huffman_tree
//   /tmp/make_huffman_tree > code/net/huffman_tree.cpp.new && mv code/net/huffman_tree.cpp.new code/net/huffman_tree.cpp
//
// (The program links the old image only because the module refers to it.)
#include <cstdio>
#include <memory>

#include "net/huffman.h"

int main() {
    auto tree = std::make_unique<HuffTree>();
    auto image = std::make_unique<HuffTreeImage>();
    Huff_BuildFixedTree(tree.get());
    Huff_SaveImage(tree.get(), image.get());

    printf("// The fixed Huffman tree, printed by tools/huffman_tree/make_huffman_tree.cpp\n");
    printf("// from msg_hData; not edited by hand. Fields of a node: left, right, parent,\n");
    printf("// next, prev, leader slot, symbol, weight.\n");
    printf("#include \"net/huffman.h\"\n\n");
    printf("const HuffTreeImage huff_fixedTreeImage = {\n");
    printf("    %d, %d, %d, %d, %d,\n", image->nodesUsed, image->slotsUsed, image->root, image->listHead,
           image->freeSlots);
    printf("    {\n");
    for (int i = 0; i < image->nodesUsed; i++) {
        const HuffNodeImage &n = image->nodes[i];
        printf("        {%d, %d, %d, %d, %d, %d, %d, %d},\n", n.left, n.right, n.parent, n.next, n.prev, n.head,
               n.symbol, n.weight);
    }
    printf("    },\n    {\n");
    for (int i = 0; i < image->slotsUsed; i++)
        printf("        {%d, %d},\n", image->slots[i].leader, image->slots[i].nextFree);
    printf("    },\n};\n");
    return 0;
}
